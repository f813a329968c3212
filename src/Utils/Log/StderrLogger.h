// StderrLogger: a logger that writes each line to standard error (a line break added when the line has none),
// flushed at once, for programs that log to their terminal: the application up to ORRINDAL_LOG_LEVEL, the
// course server up to its --log-level.
//
//     AppLog::addLogger(new StderrLogger((int32_t(2) << level) - 1), "");
#pragma once

#include <iostream>

#include "Utils/Log/ALogger.h"

class StderrLogger : public ALogger {
public:
    // `levelMask`: bit n on for the lines of level n.
    explicit StderrLogger(int32_t levelMask) : ALogger(levelMask, 0) {}
    bool logMsg(int32_t, const QXString<char>& line) override {
        std::cerr << line.c_str();
        if (line.empty() || line[line.size() - 1] != '\n')
            std::cerr << '\n';
        std::cerr.flush();
        return true;
    }
};
