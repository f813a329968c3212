/*
 * Checks the table that interns strings, in which equal texts share one pointer, so that comparing
 * pointers stands for comparing texts. The tests cover lookup, growth, racing threads and
 * splitting a text into interned words, then the two types built on interned pointers,
 * ITokenString and IUniqueStringTable. The table outlives the single test and one test empties it,
 * so a pointer may be used only within the test that obtained it.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Text/UniqueString.h"

namespace uniquestringtest {


TEST(UniqueString, EqualTextsGiveOnePointer) {
    const QXString<char>* abc = UniqueString::Get("abc");
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(*abc, "abc");
    EXPECT_EQ(UniqueString::Get("abc"), abc);
    EXPECT_EQ(UniqueString::Get(QXString<char>("abc")), abc);
    EXPECT_NE(UniqueString::Get("abd"), abc);
    EXPECT_NE(UniqueString::Get("ABC"), abc); // case-sensitive

    const QXString<char>* empty = UniqueString::GetEmpty();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty());
    // Null and "" both lead to the one shared empty string, so the result can be followed without
    // a null check.
    EXPECT_EQ(UniqueString::Get(nullptr), empty);
    EXPECT_EQ(UniqueString::Get(""), empty);

    // A text with a zero byte inside is interned whole, apart from its prefix.
    const QXString<char> withZero(std::string("a\0b", 3));
    // Passing the string object carries its length of 3. As a C string the text would end at the
    // zero byte and be interned as "a".
    const QXString<char>* zero = UniqueString::Get(withZero);
    EXPECT_EQ(*zero, withZero);
    EXPECT_NE(zero, UniqueString::Get("a"));
}

TEST(UniqueString, PointersStayValidWhileTheTableGrows) {
    const QXString<char>* first = UniqueString::Get("stable.first");
    // Adding 20000 other strings must not move an earlier one: first is followed below without
    // being looked up again, as code that keeps an interned pointer does.
    for (int i = 0; i < 20000; ++i)
        UniqueString::Get("grow." + std::to_string(i));
    EXPECT_EQ(*first, "stable.first");
    EXPECT_EQ(UniqueString::Get("stable.first"), first);
}

TEST(UniqueString, ConcurrentInterningAgreesOnEveryPointer) {
    constexpr int kThreads = 8;
    constexpr int kNames = 2000;
    // Sized in full before the threads start. Each thread writes only its own row, and the rows
    // are read after the joins, so no lock is needed.
    std::vector<std::vector<const QXString<char>*>> seen(kThreads,
                                                         std::vector<const QXString<char>*>(kNames));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            // Spins until all eight threads have counted themselves in, so that the early ones do
            // not finish their names before the last one is created.
            while (ready.load() < kThreads) {
            }
            // Each thread walks the names in its own order, so first insertions race.
            for (int i = 0; i < kNames; ++i) {
                // 7 and 2000 share no factor, so the steps reach each name exactly once and no
                // slot stays null for the checks below. The term with t shifts the start: thread 1
                // begins at 131, then takes 138.
                const int n = (i * 7 + t * 131) % kNames;
                seen[t][n] = UniqueString::Get(("race." + std::to_string(n)).c_str());
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int n = 0; n < kNames; ++n) {
        // The text is checked in row 0 only; an equal pointer in the other rows implies an equal
        // text.
        EXPECT_EQ(*seen[0][n], "race." + std::to_string(n));
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(seen[t][n], seen[0][n]) << "name " << n << ", thread " << t;
    }
}

TEST(UniqueString, SplitsIntoInternedWords) {
    // Blanks, tabs and line ends split words as well as the separator does, and empty pieces are
    // dropped: ";x;;y z;" split at ";" gives x, y and z.
    struct Case {
        const char* text;
        char separator;
        std::vector<const char*> words;
    };
    const Case cases[] = {
        {"a, b,,c", ',', {"a", "b", "c"}},
        {"  one\ttwo\nthree\r\n", ';', {"one", "two", "three"}},
        {";x;;y z;", ';', {"x", "y", "z"}},
        {"", ',', {}},
        {" ,, \t", ',', {}},
        {"single", ',', {"single"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts with one entry, so the words are expected from index 1 on.
        UniqueString::UnStrList list{UniqueString::Get("kept")};
        UniqueString::ConvertSingleStringToUnStrList(list, c.text, c.separator);
        ASSERT_EQ(list.size(), c.words.size() + 1);
        EXPECT_EQ(list[0], UniqueString::Get("kept")); // appended, not cleared
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(list[i + 1], UniqueString::Get(c.words[i]));
    }
}

TEST(ITokenString, ComparesByIdentity) {
    ITokenString a("token.a");
    ITokenString a2(QXString<char>("token.a").c_str());
    ITokenString b("token.b");
    EXPECT_EQ(a.str(), UniqueString::Get("token.a"));
    EXPECT_EQ(a, a2);
    EXPECT_FALSE(a == b);
    // For two different tokens exactly one direction may hold. Which one is not checked, so
    // nothing should rely on an alphabetical order.
    EXPECT_NE(a < b, b < a);
    EXPECT_EQ(a.text(), "token.a");

    ITokenString copy = b;
    EXPECT_EQ(copy.str(), b.str());
    // A default token refers to the shared empty string, not to null.
    EXPECT_EQ(ITokenString().str(), UniqueString::GetEmpty());
    EXPECT_EQ(ITokenString(UniqueString::Get("token.a")), a);
}

TEST(IUniqueStringTable, NumbersInRegistrationOrder) {
    IUniqueStringTable table;
    const QXString<char>* empty = UniqueString::GetEmpty();
    const QXString<char>* first = UniqueString::Get("table.first");
    const QXString<char>* second = UniqueString::Get("table.second");

    // Numbers count up from 0 and are the positions in strings(). The null takes no number, so
    // second gets 2, and the repeated first keeps 1.
    table.RegisterString(empty);
    table.RegisterString(first);
    table.RegisterString(nullptr);
    table.RegisterString(second);
    table.RegisterString(first); // already there: nothing

    EXPECT_EQ(table.GetID(empty), 0u);
    EXPECT_EQ(table.GetID(first), 1u);
    EXPECT_EQ(table.GetID(second), 2u);
    EXPECT_EQ(table.GetID(nullptr), 0u);
    // An unregistered string also yields 0, as null does, so a result of 0 does not tell whether a
    // string is registered. Registering the empty string first gives that number to the empty
    // text.
    EXPECT_EQ(table.GetID(UniqueString::Get("table.unknown")), 0u);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.strings()[1], first);
    EXPECT_EQ(table.strings()[2], second);

    // Numbering starts over after clear(), so numbers obtained earlier no longer hold: second goes
    // from 2 to 0.
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    table.RegisterString(second);
    EXPECT_EQ(table.GetID(second), 0u);
}

// Invalidates every interned pointer: no test keeps one beyond its own body.
TEST(UniqueString, CleanupEmptiesTheTableAndLaterCallsStartANewOne) {
    // The pointer is deliberately not kept, since cleanup() invalidates it.
    UniqueString::Get("before.cleanup");
    UniqueString::cleanup();
    const QXString<char>* again = UniqueString::Get("after.cleanup");
    EXPECT_EQ(*again, "after.cleanup");
    EXPECT_EQ(UniqueString::Get("after.cleanup"), again);
    EXPECT_TRUE(UniqueString::GetEmpty()->empty());
}


} // namespace uniquestringtest
