// ResolutionDataSource: the display modes and current resolution, which the graphics system (a higher layer)
// knows. It installs its source at start-up; until then GetResolutionData reports no display.
#pragma once

#include "Utils/System/OS.h"

class ResolutionDataSource {
public:
    virtual ~ResolutionDataSource() = default;

    // Called with minRes (65,535 × 65,535), maxRes (0 × 0), curRes (0 × 0) and both flags false: lowers
    // minRes and raises maxRes over the 24- and 32-bit modes of the first video card (by height, then
    // width), sets a flag when a 1024 × 768 or 1280 × 720 mode exists, and puts the main display's current
    // size in curRes.
    virtual void getResolutionData(OS::MMInfo::Resolution& minRes, OS::MMInfo::Resolution& maxRes,
                                   OS::MMInfo::Resolution& curRes, bool& has1024x768, bool& has1280x720) = 0;

    // Installs the source (not owned: it must outlive every call); null removes it.
    static void install(ResolutionDataSource* source);
    static ResolutionDataSource* installed();
};

// The display facts: from the installed source, else none (minRes 65,535 × 65,535, maxRes and curRes 0 × 0,
// both flags false).
void GetResolutionData(OS::MMInfo::Resolution& minRes, OS::MMInfo::Resolution& maxRes,
                       OS::MMInfo::Resolution& curRes, bool& has1024x768, bool& has1280x720);
