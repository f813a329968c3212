// The checks by which the builder refuses what the program would misread or cannot run, each in a file of its
// own beside the step it guards:
//   CourseChecksCriteria.cpp  every criterion of the routing files (rules, values, scores), read by the
//                             program's own criteria parser
//   CourseChecksLearners.cpp  the sections and account names of learners.ini
//   CourseChecksScripts.cpp   every compiled script class, loaded and linked by the program's own class
//   loader
// docs/courses.md ("What the builder checks") lists them for course authors.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace coursebuild {

struct BuildContext;

// What the check of one criteria text found: an error (the build fails) or a warning (it is shown), at a byte
// offset of the text.
struct CriteriaFinding {
    enum Kind { kError, kWarning };
    Kind kind = kError;
    size_t at = 0;
    std::string what;
};

// Checks one criteria text as the program reads it (CriteriaParser): refused are a text the parser rejects,
// an unbalanced bracket, an unquoted text that swallows an operator or the words and/or/not, operands side by
// side, an operator without its right operand, an unknown intrinsic function or one called with a number of
// arguments it does not read, a number the parser reads otherwise than written; warned about are binary
// operators whose left-to-right reading differs from the usual precedence (the message shows the program's
// grouping) and, when `names` is given, a data reference to a name outside it.
std::vector<CriteriaFinding> checkCriteriaText(const std::string& text, const std::set<std::string>* names);

// The names a data reference of the course's criteria may use: the aliases, values and activity parameters
// its routing files declare, the keys of the learners' data in learners.ini, and the names the program sets
// itself.
std::set<std::string> courseDataNames(const std::filesystem::path& source);

// Every criterion of routing/**/*.ini (a rule's condition, a value's expression, an information section's
// score) checked with checkCriteriaText; errors go to ctx.errors and warnings to ctx.warnings as
// "<file>:<line>:<column>: [<section>] <key>: <what>". False when any error was found.
bool checkRoutingCriteria(BuildContext& ctx);

// learners.ini: every section names an account ("[name]") or an account's data ("[name.Data]") of an account
// the file has; account names are what a login takes. False (with "<file>:<line>: ..." errors) otherwise.
bool checkLearnerSections(BuildContext& ctx);

// Whether `name` is an account name a login reaches: 1 to 64 bytes of UTF-8 without control characters and
// without "." (a login takes what follows a "." as its domain, as in "ada.other").
bool accountNameUsable(const std::string& name);

// Every class of the built store's classes\ (the course's own) loaded by the program's class loader over the
// program's store and the course's, and every class, method and field it refers to resolved as the machine
// resolves them when a scene runs. `javacClasses` holds javac's class files of the course, read for the line
// of each use. An unresolved reference fails with the source file, the line, the missing member and what its
// class does have. False when any did not resolve.
bool checkScriptClasses(BuildContext& ctx, const std::filesystem::path& javacClasses);

} // namespace coursebuild
