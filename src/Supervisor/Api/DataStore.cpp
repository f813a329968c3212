/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include "Supervisor/Api/DataStore.h"

supapi::DataStore::~DataStore() = default;
