/*
 * Checks the FuncHandle templates, which bind a free function or a member function to its
 * arguments so that it can be called later through run() of the common base. The bound functions
 * append their name and arguments to g_calls, and the tests compare that log with the expected
 * calls. They look at what a handle stores, copies for value parameters and references for
 * reference parameters, at duplicates made by copy(), and at which override a bound member
 * reaches.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Threads/FuncHandle.h"
#include "Utils/Text/QXString.h"

namespace funchandletest {


std::vector<std::string> g_calls;

// Joins the parts with commas: "7" and "text" give "7,text". The comma depends on the text so far
// being non-empty, so empty parts at the front leave no comma behind.
std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : ",") + part;
    return out;
}

class Target {
public:
    virtual ~Target() = default;

    void m0() { g_calls.push_back("m0"); }
    bool m1(QXString<char> a) {
        // Logged before the change below, so if that change reached the stored argument, the
        // second run would log "m1:text-changed".
        g_calls.push_back("m1:" + a);
        a += "-changed"; // changes the copy passed in, never the stored argument
        return true;
    }
    void m2(int a, QXString<char> b) { g_calls.push_back("m2:" + join({std::to_string(a), b})); }
    int m4(int a, unsigned b, bool c, QXString<char> d) {
        g_calls.push_back("m4:" + join({std::to_string(a), std::to_string(b), c ? "true" : "false", d}));
        return a;
    }
    void m5(QXString<char> a, int b, QXString<char> c, bool d, QXString<char> e) {
        g_calls.push_back("m5:" + join({a, std::to_string(b), c, d ? "true" : "false", e}));
    }
    // Const, so that it can be bound through a pointer to a const object.
    void constant(int a) const { g_calls.push_back("const:" + std::to_string(a)); }
    virtual void which() { g_calls.push_back("Target"); }
};

class Derived : public Target {
public:
    void which() override { g_calls.push_back("Derived"); }
};

void g0() {
    g_calls.push_back("g0");
}
bool g1(bool a) {
    g_calls.push_back(std::string("g1:") + (a ? "true" : "false"));
    return a;
}
void g2(bool a, bool b) {
    g_calls.push_back(std::string("g2:") + (a ? "1" : "0") + (b ? "1" : "0"));
}
void g4(QXString<char> a, QXString<char> b, QXString<char> c, unsigned d) {
    g_calls.push_back("g4:" + join({a, b, c, std::to_string(d)}));
}

// Four string references, as an administration call that fills its out-parameters.
bool fill(QXString<char>& user, QXString<char>& password, QXString<char>& domain, QXString<char>& status) {
    // status is left out of the log because it is only written here, never read.
    g_calls.push_back("fill:" + join({user, password, domain}));
    status = "filled by " + user;
    return true;
}

class FuncHandleTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
};

// Every template binds, copies independently of the original and runs later with the arguments it stored.
TEST_F(FuncHandleTest, EveryArityRunsLaterFromAnIndependentCopy) {
    // The handles are given its address, so it must outlive all of them, copies included.
    Target target;
    std::vector<std::unique_ptr<FuncHandle>> originals;
    {
        QXString<char> text("text");
        int number = 7;
        originals.emplace_back(new FuncHandleM(&target, &Target::m0));
        originals.emplace_back(new FuncHandleMA1(&target, &Target::m1, text));
        originals.emplace_back(new FuncHandleMA2(&target, &Target::m2, number, text));
        originals.emplace_back(new FuncHandleMA4(&target, &Target::m4, -3, 4u, true, QXString<char>("four")));
        originals.emplace_back(new FuncHandleMA5(&target, &Target::m5, QXString<char>("a"), 2, text, false,
                                                 QXString<char>("e")));
        originals.emplace_back(new FuncHandleG(&g0));
        originals.emplace_back(new FuncHandleGA1(&g1, true));
        originals.emplace_back(new FuncHandleGA2(&g2, true, false));
        originals.emplace_back(new FuncHandleGA4(&g4, QXString<char>("x"), text, QXString<char>("z"), 9u));
        // The handles hold copies: changing or destroying the sources does not reach them.
        text = "changed";
        number = 0;
    }
    std::vector<std::unique_ptr<FuncHandle>> copies;
    // copy() is called through the base and returns a new handle of the same kind, which the
    // caller owns.
    for (auto& original : originals)
        copies.emplace_back(original->copy());
    // The originals are gone before anything runs, so a copy that still leaned on its original
    // would be caught.
    originals.clear();

    for (auto& handle : copies)
        handle->run();
    // The second round shows that running a handle does not use up or alter its stored arguments.
    for (auto& handle : copies)
        handle->run();

    // One round in the order of binding. m1, m2, m5 and g4 show "text" and m2 shows 7, the values
    // at binding time, although both variables were changed afterwards.
    const std::vector<std::string> once = {
        "m0", "m1:text", "m2:7,text", "m4:-3,4,true,four", "m5:a,2,text,false,e",
        "g0", "g1:true", "g2:10",     "g4:x,text,z,9",
    };
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(g_calls, twice);
}

TEST_F(FuncHandleTest, ReferenceArgumentsReferToTheCallersObjects) {
    QXString<char> user("ann"), password("pw"), domain("school"), status;
    // fill takes its parameters by reference, so the handle refers to these four strings, which
    // must outlive it and its copy.
    FuncHandleGA4 handle(&fill, user, password, domain, status);
    user = "bob"; // seen by the handle: it stores references
    // The copy refers to the same four strings and not to duplicates, so the status it writes
    // arrives in the caller's variable.
    std::unique_ptr<FuncHandle> copy(handle.copy());
    copy->run();
    EXPECT_EQ(g_calls, std::vector<std::string>{"fill:bob,pw,school"});
    // "bob" was assigned after binding, so the name is read when the handle runs.
    EXPECT_EQ(status, "filled by bob");
}

TEST_F(FuncHandleTest, MemberCallsDispatchOnTheObject) {
    Derived derived;
    const Target& constant = derived;
    // The object is bound as a Target, yet a pointer to a virtual member still selects the
    // override by the object's real type, so "Derived" is logged.
    FuncHandleM<Target, void> virtualCall(&derived, &Target::which);
    FuncHandleMA1 constCall(&constant, &Target::constant, 5);
    FuncHandleM baseMember(&derived, &Target::m0); // a derived object binds a member of its base
    virtualCall.run();
    constCall.run();
    baseMember.run();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Derived", "const:5", "m0"}));
}


} // namespace funchandletest
