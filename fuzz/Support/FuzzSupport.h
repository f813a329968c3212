// What the fuzz targets share: the round-trip check of tagged values that a reader decoded, and a shell that
// keeps script calls from reaching the desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Utils/System/AppShellServices.h"
#include "Utils/Values/IVariant.h"

namespace fuzzsupport {

// Whether the value holds a date anywhere. A date passes through IDate's whole seconds on reading, and far
// outside the calendar (before Julian day 0) a second reading may move it by a second, so values with dates
// are left out of byte comparisons.
bool holdsDate(const IVariant& v);

// Written, read back and written again, a value that was read gives the same bytes both times; anything else
// is a finding (a trap). `encode(v)` gives the bytes of a value; `decode(bytes, v)` reads one value from them
// into `v` and says whether that used them up. Values that hold dates are not compared.
template <class Encode, class Decode> void checkRoundTrip(const IVariant& v, Encode encode, Decode decode) {
    if (holdsDate(v))
        return;
    const ByteString first = encode(v);
    IVariant again;
    if (!decode(first, again) || encode(again) != first)
        __builtin_trap();
}

// Application shell services that do nothing: a script's request to quit, restart or use the clipboard never
// ends or leaves the fuzzing process. Installed for the process by the targets that run natives.
class QuietShell : public AppShellServices {
public:
    const char* launchedDir() const override { return ""; }
    const char* exeName() const override { return ""; }
    void exitApp() override {}
    bool setClipboardText(const QXString<char>&) override { return false; }
    bool getClipboardText(QXString<char>&) override { return false; }
    void setMouseLocation(int, int) override {}
    int messageBox(const QXString<char>&, const QXString<char>&, int type, bool) override { return type; }
};

// Seeds that a target makes with the project's own writers: named inputs.
using Seeds = std::vector<std::pair<std::string, ByteString>>;

// Called from a target's LLVMFuzzerInitialize: when ORRINDAL_FUZZ_WRITE_SEEDS names a folder, writes the
// seeds that `make` gives there (<name>.bin each) and ends the process (status 0, or 1 when a file cannot be
// written); otherwise does nothing.
void writeSeedsIfAsked(const std::function<Seeds()>& make);

// Stops every thread policy when the process exits, before the leak check runs: the stopped pools have joined
// their workers, so that no thread is on its way out (holding memory only it can see) while the check looks.
// For targets whose readers start pool threads; calling it more than once registers it once.
void shutDownThreadsAtExit();

// A new folder below /tmp (below /dev/shm with `inMemory`, where that can be written) named `prefix` and six
// random characters (mkdtemp), removed with everything in it when the process exits normally (libFuzzer's
// end of a run or replay). Ends the process when no folder can be made. Nothing relies on the removal for
// correctness: each call gives a folder of its own.
std::string makeTempFolder(const char* prefix, bool inMemory = false);

// The oracle of the text conversions' targets for text in the older single-byte form, written from
// Windows-1252's definition: its characters for 0x80 to 0x9F; the five bytes it leaves undefined, and every
// other byte, keep their own code.
uint16_t singleByteOracle(uint8_t byte);

} // namespace fuzzsupport
