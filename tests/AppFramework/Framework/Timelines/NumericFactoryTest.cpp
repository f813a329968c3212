// The numeric value factory: stop, loop and ping-pong runs, the linear clamp, equal values, duration 0,
// equation 0, and its file record (the old-format equation rule, start written first).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/AFactory.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace numericfactorytest {

// One call of Evaluate and the state expected after it. Times count from the start of the run, not
// from the previous step. `returns` is true just on the step where a stopping run finishes, while
// `finished` stays true afterwards.
struct Step {
    float time;
    float value;
    bool returns;
    bool wrapped;
    bool finished;
    bool runningDown;
};

struct FactoryCase {
    const char* name;
    float start;
    float end;
    float duration;
    AFactory::AtEndAction_t action;
    int equation;
    std::vector<Step> steps;
};

TEST(NumericFactory, Runs) {
    // In the loop case, 5.0 s is two whole runs of 2 s plus 1 s, giving 5, and 5.5 s gives 7.5
    // without a new wrap. In the ping-pong case, 3.0 s is 1 s into the way back and 5.0 s is 1 s
    // into the next way up, so both give 5 but in opposite directions.
    const std::vector<FactoryCase> cases = {
        {"fresh factory",
         0,
         100,
         3.0f,
         AFactory::AtEndStop,
         1,
         {{1.5f, 50, false, false, false, false},
          {3.0f, 100, true, false, true, false},
          {4.0f, 100, false, false, true, false}}},
        {"running down",
         10,
         0,
         2.0f,
         AFactory::AtEndStop,
         1,
         {{0.5f, 7.5f, false, false, false, true}, {2.0f, 0, true, false, true, true}}},
        {"equal values finish only at the duration",
         5,
         5,
         2.0f,
         AFactory::AtEndStop,
         1,
         {{0.0f, 5, false, false, false, true},
          {1.9f, 5, false, false, false, true},
          {2.0f, 5, true, false, true, true}}},
        {"loop",
         0,
         10,
         2.0f,
         AFactory::AtEndLoop,
         1,
         {{5.0f, 5, false, true, false, false}, {5.5f, 7.5f, false, false, false, false}}},
        {"ping-pong",
         0,
         10,
         2.0f,
         AFactory::AtEndPingPong,
         1,
         {{3.0f, 5, false, true, false, true}, {5.0f, 5, false, true, false, false}}},
        {"equation 0 keeps the start value",
         4,
         9,
         1.0f,
         AFactory::AtEndStop,
         0,
         {{0.5f, 4, false, false, false, false}, {1.0f, 4, true, false, true, false}}},
        {"duration 0 gives the end value at once",
         10,
         0,
         0.0f,
         AFactory::AtEndStop,
         1,
         {{0.0f, 0, true, false, true, true}}},
        {"duration 0 looping gives the end value and wraps",
         10,
         0,
         0.0f,
         AFactory::AtEndLoop,
         1,
         {{0.5f, 0, false, true, false, true}}},
        {"an eased run uses the equation",
         0,
         20,
         1.0f,
         AFactory::AtEndStop,
         3,
         {{0.5f, 5, false, false, false, false}, {1.0f, 20, true, false, true, false}}},
    };
    for (const FactoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new factory, but its steps share it, since wrapping and finishing
        // depend on the calls before.
        IFactoryNumeric factory;
        factory.SetDuration(c.duration);
        factory.SetEndAction(c.action);
        factory.SetNumericFn(static_cast<Animation::AnimationEquations>(c.equation));
        // The 0 to 100 case skips the setter, so it checks the range that a new factory starts
        // with.
        if (!(c.start == 0 && c.end == 100))
            factory.SetStartEndVals(c.start, c.end);
        for (const Step& s : c.steps) {
            SCOPED_TRACE("time " + std::to_string(s.time));
            // Starts as the opposite of the expected answer, so an Evaluate that leaves the flag
            // alone fails the check.
            bool wrapped = !s.wrapped;
            EXPECT_EQ(factory.Evaluate(s.time, nullptr, wrapped), s.returns);
            EXPECT_FLOAT_EQ(factory.GetValue(), s.value);
            // Once a run is over, further calls return false and the flag is not checked, as at
            // 4.0 s in the first case.
            if (!(s.finished && !s.returns)) {
                EXPECT_EQ(wrapped, s.wrapped);
            }
            EXPECT_EQ(factory.IsFinished(), s.finished);
            // Equal start and end values count as running down, as the table expects for 5 to 5.
            EXPECT_EQ(factory.IsRunningDown(), s.runningDown);
        }
    }
}

TEST(NumericFactory, LoopAdvancesTheTimeBaseAndResetRestarts) {
    IFactoryNumeric factory;
    factory.SetDuration(2.0f);
    factory.SetStartEndVals(0, 10);
    factory.SetEndAction(AFactory::AtEndLoop);
    bool wrapped = false;
    factory.Evaluate(5.0f, nullptr, wrapped);
    // At 5.0 s two runs of 2 s are complete, so the base moves to 4.0 and the value is taken 1 s
    // into the third run.
    EXPECT_EQ(factory.GetTimeBase(), 4.0f);
    // Cloned before the reset, so the copy must still hold base 4 and value 5 after the original
    // has gone back to 0.
    std::unique_ptr<AFactory> copy = factory.Clone();
    factory.Reset();
    EXPECT_EQ(factory.GetTimeBase(), 0.0f);
    EXPECT_EQ(factory.GetValue(), 0.0f);
    auto& copied = static_cast<IFactoryNumeric&>(*copy);
    EXPECT_EQ(copied.GetTimeBase(), 4.0f) << "a clone copies every field";
    EXPECT_EQ(copied.GetValue(), 5.0f);
}

TEST(NumericFactory, RecordsRoundTripAndTheOldLinearRule) {
    IFactoryNumeric written;
    written.SetDuration(1.25f);
    written.SetEndAction(AFactory::AtEndPingPong);
    written.SetStartEndVals(7, 3);
    written.SetNumericFn(Animation::AnimationEquations::BounceEaseOut);
    MemStorage out(true);
    written.Write(out);
    // End action byte, then the floats duration, start, end (little-endian) and the equation byte.
    const unsigned char expected[] = {2,    0x00, 0x00, 0xa0, 0x3f, 0x00, 0x00,
                                      0xe0, 0x40, 0x00, 0x00, 0x40, 0x40, 34};
    // An assertion that stops the test, because the memcmp below would read past the end of a
    // shorter buffer.
    ASSERT_EQ(out.m_buffer.size(), sizeof expected);
    EXPECT_EQ(0, memcmp(out.m_buffer.data(), expected, sizeof expected));

    // The scene serves only to supply the format version that Read looks at.
    IScene file;
    file.SetFormatVersion(0x90012);
    MemStorage in(out.m_buffer, false);
    IFactoryNumeric read;
    read.Read(&file, in);
    // Start 7 and end 3 are held as low 3 and high 7 with a separate direction. The current value
    // after reading is the start, 7.
    EXPECT_EQ(read.GetLow(), 3.0f);
    EXPECT_EQ(read.GetHigh(), 7.0f);
    EXPECT_TRUE(read.IsRunningDown());
    EXPECT_EQ(read.GetValue(), 7.0f);
    EXPECT_EQ(read.GetDuration(), 1.25f);
    EXPECT_EQ(read.GetEndAction(), AFactory::AtEndPingPong);
    EXPECT_EQ(read.GetEquation(), Animation::AnimationEquations::BounceEaseOut);

    struct VersionCase {
        uint32_t version;
        int equation;
    };
    // An equation byte of 0 is read as 1 up to version 0x90011 and kept as 0 from 0x90012 on; the
    // cases sit on both sides of that border.
    for (const VersionCase v : {VersionCase{0x90010, 1}, VersionCase{0x90011, 1}, VersionCase{0x90012, 0}}) {
        ByteString bytes = out.m_buffer;
        // The equation is the last byte of the record, so only that one is changed.
        bytes[bytes.size() - 1] = 0;
        file.SetFormatVersion(v.version);
        MemStorage old(bytes, false);
        IFactoryNumeric factory;
        factory.Read(&file, old);
        EXPECT_EQ(static_cast<int>(factory.GetEquation()), v.equation) << std::hex << v.version;
    }

    // Drops just the equation byte. All the floats are still readable, yet the factory must keep
    // its initial high of 100, so Read may apply values only after the whole record has been read.
    ByteString cut = out.m_buffer;
    cut.resize(cut.size() - 1);
    MemStorage shortIn(cut, false);
    IFactoryNumeric untouched;
    EXPECT_THROW(untouched.Read(&file, shortIn), IException);
    EXPECT_EQ(untouched.GetHigh(), 100.0f) << "a record cut short applies no values";
}

} // namespace numericfactorytest
