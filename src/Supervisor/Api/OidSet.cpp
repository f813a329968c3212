/*
 * Instantiates the id set's members once for the OidSet types.
 */
#include "Supervisor/Api/OidSet.h"

template class OidSetTempl<unsigned int, unsigned long long>;
