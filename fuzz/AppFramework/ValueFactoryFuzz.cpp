// Fuzz target for the value factory records: a numeric factory or a path factory (with its segment times)
// read from arbitrary bytes under a format version and stream mode taken from the first byte. Only the
// stream's IException may end a read. A numeric factory that was read is evaluated across and beyond its
// run; a path factory's walk is stepped in every end action and must end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/AFactory.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2d.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

const uint32_t kValueFactoryFuzzVersions[4] = {0x90011, 0x90012, 0x90027, 0x90044};

void valueFactoryFuzzNumeric(FileBase& file, MemStorage& in) {
    IFactoryNumeric factory;
    factory.Read(&file, in);
    for (float time : {0.0f, 0.5f, 1.0f, 2.5f, 1.0e6f, -3.0f}) {
        bool wrapped = false;
        factory.Evaluate(time, nullptr, wrapped);
    }
}

void valueFactoryFuzzPath(FileBase& file, MemStorage& in) {
    IFactoryPath2d factory;
    factory.Read(&file, in);
    std::vector<IGeoPath2dInterpolator::EvaluatedPoint> out;
    for (auto action : {AFactory::AtEndStop, AFactory::AtEndLoop, AFactory::AtEndPingPong}) {
        factory.SetEndAction(action);
        factory.Reset();
        for (float dt : {0.0f, 0.25f, 1.0f, 100.0f}) {
            out.clear();
            factory.GetInterpolator().Advance(dt, out);
        }
    }
    IFactoryPath2d copy(factory);
    MemStorage back(true);
    copy.Write(back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ByteString bytes(data + 1, data + size);
    MemStorage in(bytes, false);
    in.m_compactInts = (mode & 0x08) != 0;
    IScene file;
    file.SetFormatVersion(kValueFactoryFuzzVersions[(mode >> 1) & 3]);
    try {
        if ((mode & 1) == 0)
            valueFactoryFuzzNumeric(file, in);
        else
            valueFactoryFuzzPath(file, in);
    } catch (const IException&) {
    }
    return 0;
}
