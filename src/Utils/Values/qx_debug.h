// The check of the whole system: qx_debug(condition) logs a failed condition at warning level and throws
// IException code 3 with the text "<file> (<line>): ASSERT FAILED : <condition>". It never stops the process
// by itself; the nearest handler deals with the exception.
#pragma once

#define QX_DEBUG_STRINGIFY_(x) #x
#define QX_DEBUG_LINE_TEXT_(x) QX_DEBUG_STRINGIFY_(x)

// Counts a warning event, logs `text` when warnings are logged, and throws IException(3, text).
[[noreturn]] void qxdebug_check_throw(const char* text);

#define qx_debug(condition)                                                                                  \
    do {                                                                                                     \
        if (!(condition)) [[unlikely]]                                                                       \
            qxdebug_check_throw(__FILE__                                                                     \
                                " (" QX_DEBUG_LINE_TEXT_(__LINE__) "): ASSERT FAILED : " #condition);        \
    } while (0)
