// Fuzz target for whole node records of the controls and the image node as a scene file holds them (the base
// records, the control's own record and its map-based members): the single-line and the multi-line edit, the
// list box and the image node; then the image node's envelope message (reset flag, or pivot and quad) and a
// pin's name pair (IPinSpec: two string indexes). Reading must give a node or IException, never a crash or a
// sanitizer report; a node that reads is written (a multi-line edit once its layout has settled) and read
// back into a fresh node, and for the single-line edit and the list box a second write must agree with the
// first (for the multi-line edit and the image node, the third with the second).
//
// Input: one byte choosing the reader (0: single-line edit, 1: multi-line edit, 2: list box, 3: image node,
// 4: envelope message, 5: IPinSpec), then the record. Seeds: the records these nodes write
// (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> control_record_fuzz writes them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "Support/EditLayoutFuzz.h"
#include "Support/FuzzSupport.h"
#include "Support/NodeRecordFuzz.h"
#include "Support/TextFuzzSupport.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

constexpr uint32_t kControlRecordVersion = 0x90044;

void controlRecordTables(FileBase& file) {
    file.SetFormatVersion(kControlRecordVersion);
    textfuzz::fillTables(file, false);
    IUniqueStringTable& table = file.GetStringTable();
    if (table.size() == 0)
        table.RegisterString(UniqueString::GetEmpty());
    for (const char* s : {"Hero", "Pin", "Image.png"})
        table.RegisterString(UniqueString::Get(s));
}

ISceneGNode* makeControl(unsigned kind) {
    switch (kind) {
    case 0:
        return new UISingleLineEdit();
    case 1:
        return new UIMultiLineEdit();
    case 2:
        return new UIListBox();
    default:
        return new IVisualImage();
    }
}

ByteString controlSeed(unsigned kind) {
    FileBase file("Seed");
    controlRecordTables(file);
    ISceneGNode* node = makeControl(kind);
    file.InsertChild(node, -1);
    node->RegisterSharedResources(file);
    ByteString input(1, static_cast<unsigned char>(kind));
    input += nodefuzz::written(*node);
    return input;
}

fuzzsupport::Seeds controlRecordSeeds() {
    textfuzz::setUpGraphics();
    fuzzsupport::Seeds seeds{{"single_line_edit", controlSeed(0)},
                             {"multi_line_edit", controlSeed(1)},
                             {"list_box", controlSeed(2)},
                             {"image", controlSeed(3)}};
    {
        iTexturedQuad quad;
        MemStorage out(true);
        out << false << 1.5f << -2.0f;
        quad.WritePointsToStorage(out);
        seeds.emplace_back("envelope", ByteString(1, 4) + out.m_buffer);
        MemStorage reset(true);
        reset << true;
        seeds.emplace_back("envelope_reset", ByteString(1, 4) + reset.m_buffer);
    }
    {
        MemStorage out(true);
        out << uint32_t(1) << uint32_t(2);
        seeds.emplace_back("pin_spec", ByteString(1, 5) + out.m_buffer);
    }
    return seeds;
}

// Reads, writes, reads back and writes again; the two writes must agree.
void readWholeRecord(unsigned kind, const ByteString& bytes) {
    FileBase file("Fuzz");
    controlRecordTables(file);
    ISceneGNode* node = nullptr;
    try {
        node = nodefuzz::readInto(file, bytes, makeControl(kind));
    } catch (const IException&) {
        return;
    }
    node->RegisterSharedResources(file);
    if (kind == 1)
        editfuzz::settle(*static_cast<UIMultiLineEdit*>(node));
    const ByteString first = nodefuzz::written(*node);
    // Read back in the same file, whose tables hold what the node registered.
    ISceneGNode* back = nullptr;
    try {
        back = nodefuzz::readInto(file, first, makeControl(kind));
    } catch (const IException&) {
        std::abort(); // a record this node wrote must read
    }
    back->RegisterSharedResources(file);
    if (kind == 1)
        editfuzz::settle(*static_cast<UIMultiLineEdit*>(back));
    const ByteString second = nodefuzz::written(*back);
    if (kind != 1 && kind != 3) {
        if (second != first)
            std::abort();
        return;
    }
    // The image node puts a damaged record's non-finite coordinates into a normal form as it reads them
    // (an empty rectangle, the node's own envelope), and the multi-line edit merges equal neighbouring runs,
    // so their first write may differ from the second; from then on a record they wrote reads back to the
    // same bytes.
    ISceneGNode* third = nullptr;
    try {
        third = nodefuzz::readInto(file, second, makeControl(kind));
    } catch (const IException&) {
        std::abort();
    }
    third->RegisterSharedResources(file);
    if (kind == 1)
        editfuzz::settle(*static_cast<UIMultiLineEdit*>(third));
    if (nodefuzz::written(*third) != second)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::writeSeedsIfAsked(controlRecordSeeds);
    AppLog::setMaxLogLevel(-1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192)
        return 0;
    textfuzz::setUpGraphics();
    const ByteString bytes(data + 1, size - 1);
    const unsigned kind = data[0] % 6;
    if (kind < 4) {
        readWholeRecord(kind, bytes);
        return 0;
    }
    try {
        MemStorage in(bytes, false);
        in.m_maxStringLength = 4096;
        if (kind == 4) {
            IVisualImage image;
            image.ReadEnvelopePropMessage(in);
            iTexturedQuad quad;
            tPoint<float> pivot;
            image.GetEnvelope(quad, pivot);
        } else {
            FileBase file("Fuzz");
            controlRecordTables(file);
            IPinSpec pin;
            pin.Read(&file, in);
        }
    } catch (const IException&) {
    }
    return 0;
}
