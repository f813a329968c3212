// Fuzz target for the file names scripts give the Writer processor (AudioChannel "_insertAudioProcessor_Writer"):
// the input's bytes, up to a NUL as a script String reads, are the name. A name that is accepted must give one
// file directly inside the recording upload folder: no separator after the folder, never "." or "..", and
// ".wav" added only to a last component without an extension.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AppFramework/Framework/App/IAppFramework.h"
#include "Interp/Native/AudioNatives.h"
#include "Utils/System/OS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        OS_SetSystemAppCacheDir("/tmp/orrindal_audio_writer_fuzz");
        return true;
    }();
    (void)ready;
    const std::string bytes(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    QXString<char> path;
    if (!audionatives::writerPath(QXString<char>(bytes.c_str()), path))
        return 0;
    const std::string folder = std::string(IAppFramework::UploadDir().c_str()) + "/";
    const std::string made = path.c_str();
    if (made.compare(0, folder.size(), folder) != 0)
        std::abort();
    const std::string file = made.substr(folder.size());
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
        std::abort();
    return 0;
}
