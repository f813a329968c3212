// The test programs' precompiled header: the standard library headers and GoogleTest's and GoogleMock's, which
// every test source includes (cmake/Orrindal.cmake: ORRINDAL_PCH).
#pragma once
#include "StdHeaders.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
