// The routing cache's answer for the login tests that run the real Supervisor engine: the entry point of its
// routing fixture (tests/data/Supervisor/Engine/road.ini).
#pragma once

#include <list>
#include <string>

#include "Res/Assets/KeyedRawData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "TestSupport/RunProgram.h"

namespace logintest {

inline unsigned int roadEntryPoint(unsigned int, std::list<KeyedRawData>& out) {
    const std::string road = testsupport::dataPath("Supervisor/Engine/road.ini");
    out.emplace_back();
    out.back().set(modeltest::gzippedMessageOf(AGIniParser::importIni(road.c_str(), "Entry")),
                   RawDataValidator(100, 0, 1), OidSet());
    return CSuperCache::Loaded;
}

} // namespace logintest
