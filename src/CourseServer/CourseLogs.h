// CourseLogs: the logs the program uploads ("Security" "recordLog"), kept in the server's state as they
// arrived: who sent it (the connection's address, and the host name and address the program gives), its
// description and domain, and its text. The state's dump lists them under "logs", text included (bytes that
// are not UTF-8, and control characters but tab and line breaks, show as U+FFFD).
#pragma once

#include <cstdint>
#include <string>

class CourseState;

struct UploadedLog {
    std::string from;    // the connection's address
    std::string host;    // the host name the program gives
    std::string address; // the host address the program gives
    std::string description;
    std::string domain;
    std::string content;
};

class CourseLogs {
public:
    // The table and the dump section.
    static void open(CourseState& state);
    // Keeps the log (committed on return); its id, which the client receives.
    static uint32_t add(CourseState& state, const UploadedLog& log);
    // `text` as valid UTF-8 that JSON can carry as it stands: its UTF-8 characters, and each byte that starts
    // none as the single-byte form's character (a log's lines may come from older writers); NUL and control
    // characters other than tab, line feed and carriage return become U+FFFD.
    static std::string jsonSafe(const std::string& text);
};
