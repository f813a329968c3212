// Platform::UrlOpener: hands a URL to the desktop's default handler by running xdg-open with the URL as its
// one argument (posix_spawnp with an argument vector: no shell ever reads the URL).
#pragma once

#include <string_view>

namespace Platform {

// True for an absolute URL: a scheme (a letter, then letters, digits, "+", "-" or "."), a colon, and then
// only the characters a URL may hold (RFC 3986: letters, digits, "-._~:/?#[]@!$&'()*+,;=" and "%" followed
// by two hexadecimal digits). Blanks, control characters, bytes above 127, quotes, "<>\^`{|}" and zero bytes
// are refused, and so is text that does not start with a scheme (which xdg-open would read as a file name or
// an option).
bool isValidUrl(std::string_view url);

// Runs "xdg-open <url>" for a valid URL. True when the handler accepted it: xdg-open exited with status 0,
// or is still busy after a short wait (some handlers stay until the browser closes; the process is then
// reaped in the background). False for an invalid URL, when xdg-open cannot be started, or when it exits
// with another status.
bool openUrl(std::string_view url);

} // namespace Platform
