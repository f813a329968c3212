// The sounds step: sounds/<stem>.wav (16-bit mono PCM) becomes the own sound container "media\<stem>.pcm" in
// the built store, and the speech beside it, sounds/<stem>.words and sounds/<stem>.phonemes (SpeechText.h),
// becomes "media\<stem>.tms" and "media\<stem>.pho". Every file is stored at revision 1, the revision scene
// descriptions give their media.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/PcmWav.h"
#include "CourseBuild/SoundFiles.h"
#include "CourseBuild/SpeechText.h"
#include "Platform/FileBytes.h"
#include "Res/Files/ASFileSystem.h"
#include "Utils/Files/FileVer.h"

namespace coursebuild {

namespace {

// Used twice for each sound or speech file: in the FileVer it is stored under and in the call that
// builds its bytes, so both carry the same revision.
constexpr uint32_t kSoundRevision = 1;
// Larger source files are refused before they are read.
constexpr std::uintmax_t kMaxSoundFileBytes = std::uintmax_t(1) << 30;

// A stem becomes part of an asset name: letters, digits, "_" and "-" only.
bool isSoundStem(const std::string& stem) {
    // all_of is true for an empty range, hence the separate test for an empty stem. A full stop is
    // refused too, so "a.b.wav", whose stem is "a.b", does not pass.
    return !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

// Folds ASCII letters only, which is enough because isSoundStem has already refused other letters.
// The result serves the clash check alone; asset names are built from the stem as written.
std::string lowerSoundStem(std::string stem) {
    for (char& c : stem)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return stem;
}

// Reads a whole source file into `bytes`. The size is asked first, so a file over the limit is
// never loaded; one of exactly 1073741824 bytes still passes. Each false return has its fault
// recorded already, so callers must not report it again.
bool readSoundSource(BuildContext& ctx, const std::filesystem::path& file, std::string& bytes) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return ctx.fail(file, "cannot read: " + error.message());
    if (size > kMaxSoundFileBytes)
        return ctx.fail(file, "larger than " + std::to_string(kMaxSoundFileBytes) + " bytes");
    int failure = 0;
    if (!Platform::ReadFileBytes(file.string(), bytes, &failure))
        return ctx.fail(file, std::string("cannot read: ") + std::strerror(failure));
    return true;
}

// The size is announced when the entry is created and the bytes are then written in one call at
// offset 0. A short write counts as a failure, just like a missing handle.
bool storeSoundFile(BuildContext& ctx, ASFileSystem& store, const std::string& name,
                    const std::string& bytes) {
    CountedPointer<AssetFileHandle> handle =
        store.create(FileVer(QXString<char>(name), kSoundRevision, uint32_t(bytes.size())));
    if (!handle || handle->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()),
                                         int32_t(bytes.size()), 0) != int32_t(bytes.size()))
        return ctx.fail(ctx.store(), "cannot write " + name);
    return true;
}

// Reads the sound's speech file of that extension, when there is one, and stores what `convert` makes of it;
// every fault is reported with its line.
template <class Convert>
bool buildSpeechFile(BuildContext& ctx, ASFileSystem& store,
                     const std::map<std::string, std::filesystem::path>& files, const char* extension,
                     const std::string& name, Convert convert) {
    const auto found = files.find(extension);
    // Speech is optional: a sound without this file is complete, not faulty.
    if (found == files.end())
        return true;
    std::string text;
    if (!readSoundSource(ctx, found->second, text))
        return false;
    std::vector<SpeechText::Fault> faults;
    // The conversion returns bytes even when it found faults, so the fault list, not the bytes,
    // decides whether the file is stored.
    const std::string bytes = convert(text, faults);
    for (const SpeechText::Fault& fault : faults)
        ctx.fail(found->second, "line " + std::to_string(fault.line) + ": " + fault.what);
    return faults.empty() && storeSoundFile(ctx, store, name, bytes);
}

} // namespace

// Works in three passes: group the folder's files by stem, look for stems that clash, then build
// each sound with its speech. A fault in one file clears `ok` but lets the others go on, so one
// run reports as many faults as it can. The store may therefore already hold some sounds when this
// returns false.
bool buildSounds(BuildContext& ctx) {
    const std::filesystem::path folder = ctx.source / "sounds";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return true;
    // stem -> extension -> file, in name order.
    std::map<std::string, std::map<std::string, std::filesystem::path>> stems;
    bool ok = true;
    for (const auto& entry : Platform::FolderEntries(folder, error)) {
        const std::filesystem::path& file = entry.path();
        // The split is at the last full stop, so "hello.words" gives "hello" and ".words". The
        // comparison below heeds case: "hello.WAV" is refused.
        const std::string extension = file.extension().string();
        const std::string stem = file.stem().string();
        if (extension != ".wav" && extension != ".words" && extension != ".phonemes") {
            ok = ctx.fail(file, "not a sound (.wav) or its speech (.words, .phonemes)");
            continue;
        }
        // A folder can carry a sound's name too, such as "hello.wav", and is refused here.
        if (!entry.is_regular_file(error)) {
            ok = ctx.fail(file, "not a regular file");
            continue;
        }
        if (!isSoundStem(stem)) {
            ok = ctx.fail(
                file, "a sound's name may hold ASCII letters (a to z, A to Z), digits, \"_\" and \"-\" only");
            continue;
        }
        // With hello.wav and hello.words, stems["hello"] holds two entries. A stem is entered only
        // together with a file, so the inner map is never empty and the later files.begin() is
        // valid.
        stems[stem][extension] = file;
    }
    if (error)
        return ctx.fail(folder, "cannot list: " + error.message());

    // Names in the packs are matched without regard to case: two stems that differ only in case would clash.
    std::set<std::string> folded;
    // The map runs in byte order, capitals first, so of "Hello" and "hello" the second is the one
    // reported.
    for (const auto& [stem, files] : stems)
        if (!folded.insert(lowerSoundStem(stem)).second)
            ok = ctx.fail(files.begin()->second, "another sound has the same name in other letter case");

    CountedPointer<ASFileSystem> store(new ASFileSystem(QXString<char>(ctx.store().string()), 1000));
    for (const auto& [stem, files] : stems) {
        const auto wav = files.find(".wav");
        if (wav == files.end()) {
            ok = ctx.fail(files.begin()->second, "speech without its sound " + stem + ".wav");
            continue;
        }
        std::string bytes, reason;
        PcmWav sound;
        if (!readSoundSource(ctx, wav->second, bytes)) {
            ok = false;
            continue;
        }
        if (!PcmWav::read(bytes, sound, reason)) {
            ok = ctx.fail(wav->second, reason);
            continue;
        }
        const std::string base = mediaAssetBase(stem);
        // The call stands before `&& ok` on purpose: the other way round, one earlier fault would
        // keep every later sound from being stored. The two speech calls below follow the same
        // order.
        ok =
            storeSoundFile(ctx, *store, base + ".pcm", SoundFiles::ownContainer(sound, kSoundRevision)) && ok;

        // The converter passes on the length of the sound just read, so the .wav has to be parsed
        // before its speech. A .wav that fails to read skips its speech files as well.
        ok = buildSpeechFile(ctx, *store, files, ".words", base + ".tms",
                             [&](const std::string& text, std::vector<SpeechText::Fault>& faults) {
                                 std::vector<QXAudio::TimedString> timed;
                                 SpeechText::readWords(text, sound.lengthMs(), timed, faults);
                                 return SoundFiles::timedWords(timed, kSoundRevision);
                             }) &&
             ok;
        // Runs even when the words had faults, so both speech files are reported in one build.
        ok = buildSpeechFile(ctx, *store, files, ".phonemes", base + ".pho",
                             [&](const std::string& text, std::vector<SpeechText::Fault>& faults) {
                                 std::vector<QXAudio::TimedLong> timed;
                                 SpeechText::readPhonemes(text, sound.lengthMs(), timed, faults);
                                 return SoundFiles::timedPhonemes(timed, kSoundRevision);
                             }) &&
             ok;
    }
    return ok;
}

} // namespace coursebuild
