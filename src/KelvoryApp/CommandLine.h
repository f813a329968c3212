// The program's command line as its user meets it: --help and --version, and the check that refuses an
// unknown option, an option without its value or a bad data folder with a message and the usage text, before
// anything starts. The options themselves are read later by the start-up sequencer (option string
// "i:s:u:p:r:d:a:l").
#pragma once

#include <ostream>
#include <string>

namespace CommandLine {

// The usage text: every option, the arguments and the environment variables the program reads.
std::string usage();

// Checks the arguments (argv[0] is the program). -1 when the program should start; otherwise the status to
// exit with, after --help or --version printed to `out` (0) or an error and the usage printed to `err` (2).
int check(int argc, const char* const* argv, const std::string& version, std::ostream& out,
          std::ostream& err);

} // namespace CommandLine
