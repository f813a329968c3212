// The program's command line as its user meets it: -h/--help and --version, "--" ending the options, and the
// check that refuses an unknown option, an option without its value, a bad data folder, a password file or an
// entry definition (.sdf) that cannot be read, with a message naming it and the usage text, before anything
// starts. The options themselves are read later by the start-up sequencer (option string "i:s:u:p:r:d:a:l").
//
// The usage text and the manual page are rendered from one table, so that `orrindal --help` and `man
// orrindal` say the same.
#pragma once

#include <ostream>
#include <string>

namespace CommandLine {

// The usage text: every option, the arguments, the environment variables the program reads and its exit
// statuses.
std::string usage();

// The manual page "orrindal.1" (roff, man macros) made from the same table as usage().
std::string manPage(const std::string& version);

// Checks the arguments (argv[0] is the program). -1 when the program should start; otherwise the status to
// exit with, after -h, --help or --version printed to `out` (0) or an error and the usage printed to `err`
// (2).
int check(int argc, const char* const* argv, const std::string& version, std::ostream& out,
          std::ostream& err);

} // namespace CommandLine
