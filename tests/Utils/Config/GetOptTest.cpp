#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Config/GetOpt.h"
#include "Utils/Values/IException.h"

namespace getopttest {


using Str = QXString<char>;
using Args = std::vector<std::string>;

const char* const kOptions = "i:s:u:p:r:d:a:l";

// What a parse produced: the result, the letters and values found in order, the remaining arguments.
struct Outcome {
    bool result = true;
    std::string letters;
    std::vector<std::string> values;
    Args remaining;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << (o.result ? "true" : "false") << " letters '" << o.letters << "' values [";
    for (const auto& v : o.values)
        os << "'" << v << "' ";
    os << "] remaining [";
    for (const auto& a : o.remaining)
        os << "'" << a << "' ";
    return os << "]";
}

// argv with a program name in front and a null after the last entry, as the process receives it.
struct Argv {
    explicit Argv(const Args& args) : strings(args) {
        strings.insert(strings.begin(), "prog");
        for (auto& s : strings)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(strings.size()); }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

Outcome runGetOpt(GetOpt& opt, const Argv& argv) {
    Outcome o;
    o.result = opt.parse(argv.argc(), argv.pointers.data());
    for (unsigned int k = 0; k < opt.count(); ++k) {
        o.letters.push_back(opt.option(k));
        o.values.push_back(opt.value(static_cast<unsigned long>(k)));
    }
    for (int k = 0; k < opt.argc(); ++k)
        o.remaining.push_back(opt.argv(static_cast<unsigned int>(k)));
    EXPECT_EQ(opt.argv(static_cast<unsigned int>(opt.argc())), nullptr);
    return o;
}

Outcome parsed(const Args& args, bool anyDash = false) {
    GetOpt opt(kOptions, anyDash);
    Argv argv(args);
    return runGetOpt(opt, argv);
}

// The C library's getopt over the same arguments, in the mode that stops at the first non-option ("+").
// The remaining arguments start where parsing stopped: at the argument that holds an unknown letter, or
// where getopt ended.
Outcome parsedByLibc(const Args& args) {
    Argv argv(args);
    Outcome o;
    optind = 0; // full reset of getopt's state, including a half-read cluster
    opterr = 0;
    int stop = 1;
    for (;;) {
        int before = optind == 0 ? 1 : optind;
        int c = getopt(argv.argc(), argv.pointers.data(), "+i:s:u:p:r:d:a:l");
        if (c == -1) {
            stop = optind;
            break;
        }
        if (c == '?' || c == ':') {
            o.result = false;
            stop = before;
            break;
        }
        o.letters.push_back(static_cast<char>(c));
        o.values.push_back(optarg ? optarg : "");
    }
    for (int k = stop; k < argv.argc(); ++k)
        o.remaining.push_back(argv.strings[k]);
    return o;
}

// Command lines on which this parser and the C library's getopt must agree: options first, clusters, values
// joined to their letter or in the next argument, an unknown letter.
TEST(GetOpt, AgreesWithLibcGetopt) {
    struct Case {
        Args args;
        bool anyDash;
    } cases[] = {
        {{}, false},
        {{"-l"}, false},
        {{"-d", "/data", "x.sdf"}, false},
        {{"-l", "-d/data", "y"}, false},
        {{"-i", "id", "-s", "sec", "-u", "user", "-p", "pw", "-r", "r", "-a", "a", "-l"}, false},
        {{"-l", "-la", "x"}, false},      // a value letter at the end of a cluster takes the next argument
        {{"-l", "-ud", "x", "y"}, false}, // a value letter inside a cluster takes its rest
        {{"-l", "-ldx", "-u", "v"}, false},
        {{"-d", "-l"}, false},           // a value may begin with a dash
        {{"-d", "", "x"}, false},        // an empty value argument
        {{"-l", "x", "-d", "y"}, false}, // a non-option ends the options
        {{"-l", "-", "x"}, false},       // so does a lone dash
        {{"-q", "-d", "/data"}, false},  // unknown letter first
        {{"-l", "-lq", "x"}, false},     // unknown at the end of a cluster
        {{"-l", "-lqd", "x"}, false},    // unknown inside a cluster
        {{"-la", "x"}, true},
        {{"-dvalue", "-l"}, true},
        {{"-lzq"}, true},
        {{"-", "-l"}, true},
        {{"-l", "--", "-d", "x"}, false}, // "--" ends the options
        {{"--", "-l"}, false},
        {{"-d", "--", "-l"}, false}, // a value "--" is a value
        {{"-l", "--"}, false},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += "'" + a + "' ";
        SCOPED_TRACE(line + (c.anyDash ? "(any dash)" : ""));
        EXPECT_EQ(parsed(c.args, c.anyDash), parsedByLibc(c.args));
    }
}

// Command lines where this parser departs from getopt on purpose: arguments before the options are kept,
// a value letter at the end of the line gets an empty value, and a first argument that is not exactly two
// characters long does not open the options.
TEST(GetOpt, ParsesSystemOptionString) {
    struct Case {
        Args args;
        Outcome want;
    } cases[] = {
        {{}, {true, "", {}, {}}},
        {{"-d", "/data", "x.sdf"}, {true, "d", {"/data"}, {"x.sdf"}}},
        {{"x.sdf", "-d", "/data", "y"}, {true, "d", {"/data"}, {"x.sdf"}}},
        {{"a", "b"}, {true, "", {}, {"a", "b"}}},
        {{"x", "-q", "y"}, {false, "", {}, {"x"}}},
        {{"x", "-la", "-d", "/data"}, {true, "d", {"/data"}, {"x", "-la"}}},
        {{"-l", "-d/data"}, {true, "ld", {"", "/data"}, {}}},
        {{"-d/data"}, {true, "", {}, {"-d/data"}}},
        {{"-la", "x"}, {true, "", {}, {"-la", "x"}}},
        {{"-la", "-d", "/data", "y"}, {true, "d", {"/data"}, {"-la"}}},
        {{"-l", "-u"}, {true, "lu", {"", ""}, {}}},
        {{"-l", "-lu"}, {true, "llu", {"", "", ""}, {}}},
        {{"-q", "-d", "/data"}, {false, "", {}, {"-q", "-d", "/data"}}},
        {{"-d", "a", "-d", "b"}, {true, "dd", {"a", "b"}, {}}},
        {{"-l", "--", "-x"}, {true, "l", {""}, {"-x"}}}, // "--" ends the options
        {{"x", "-l", "--", "y"}, {true, "l", {""}, {"x"}}},
        {{"-l", "-:"}, {false, "l", {""}, {"-:"}}}, // ":" marks values, it is never a letter
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += "'" + a + "' ";
        SCOPED_TRACE(line);
        EXPECT_EQ(parsed(c.args), c.want);
    }
}

TEST(GetOpt, LookupByLetterAndIndex) {
    GetOpt opt(kOptions, false);
    Argv argv({"-d", "a", "-l", "-d", "b"});
    ASSERT_TRUE(opt.parse(argv.argc(), argv.pointers.data()));
    EXPECT_TRUE(opt.found('d'));
    EXPECT_TRUE(opt.found('l'));
    EXPECT_FALSE(opt.found('u'));
    EXPECT_FALSE(opt.found('\0'));
    EXPECT_EQ(opt.value('d'), "b"); // last occurrence
    EXPECT_EQ(opt.value('l'), "");
    EXPECT_EQ(opt.value('u'), GetOpt::cm_emptyString);
    EXPECT_EQ(opt.count(), 3u);
    EXPECT_EQ(opt.option(0), 'd');
    EXPECT_EQ(opt.value(0ul), "a");
    EXPECT_EQ(opt.option(3), '\0');
    EXPECT_EQ(opt.value(3ul), "");
    EXPECT_EQ(opt.argc(), 0);
    EXPECT_EQ(opt.argv(0), nullptr);
}

TEST(GetOpt, AppendArgAndAllow) {
    GetOpt opt(kOptions, false);
    Argv argv({"-d", "/data"});
    ASSERT_TRUE(opt.parse(argv.argc(), argv.pointers.data()));
    opt.appendArg('i', "entry.sdf");
    opt.appendArg('z', "ignored");
    opt.appendArg(':', "ignored");
    EXPECT_EQ(opt.count(), 2u);
    EXPECT_EQ(opt.option(1), 'i');
    EXPECT_EQ(opt.value('i'), "entry.sdf");
    EXPECT_FALSE(opt.found('z'));

    opt.allow("z:v");
    opt.appendArg('z', "zz");
    EXPECT_EQ(opt.value('z'), "zz");

    GetOpt later(kOptions, false);
    later.allow("z:v");
    Argv more({"-z", "1", "-v", "rest"});
    ASSERT_TRUE(later.parse(more.argc(), more.pointers.data()));
    EXPECT_EQ(later.value('z'), "1");
    EXPECT_TRUE(later.found('v'));
    ASSERT_EQ(later.argc(), 1);
    EXPECT_STREQ(later.argv(0), "rest");
}

TEST(GetOpt, IsFlagArg) {
    struct Case {
        const char* arg;
        bool strict, anyDash;
    } cases[] = {
        {nullptr, false, false}, {"", false, false}, {"-", false, true},  {"-l", true, true},
        {"-la", false, true},    {"--", true, true}, {"l", false, false}, {"x-", false, false},
    };
    GetOpt strict(kOptions, false);
    GetOpt anyDash(kOptions, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg ? c.arg : "(null)");
        EXPECT_EQ(strict.isFlagArg(c.arg), c.strict);
        EXPECT_EQ(anyDash.isFlagArg(c.arg), c.anyDash);
    }
}

TEST(GetOpt, BadArgumentVectors) {
    GetOpt opt(kOptions, false);
    EXPECT_TRUE(opt.parse(0, nullptr));
    EXPECT_EQ(opt.argc(), 0);
    EXPECT_TRUE(opt.parse(-3, nullptr));
    EXPECT_EQ(opt.argc(), 0);

    const char* holed[] = {"prog", "-l", nullptr, "x", nullptr};
    try {
        opt.parse(4, holed);
        FAIL() << "a null argument was accepted";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kInvalidArgument);
    }
    EXPECT_THROW(opt.parse(2, nullptr), IException);
    EXPECT_EQ(opt.count(), 0u);
}


} // namespace getopttest
