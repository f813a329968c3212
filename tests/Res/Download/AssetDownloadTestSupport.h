// Helpers for the asset download tests: compiled descriptor files made with the asset-file writer, a remote
// store that brings wanted files from a second folder into the local store of the "default" search path (with
// a gate the test can close to hold the worker), and a fixture with networking marked ready.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace downloadtestsupport {

// The bytes of a compiled descriptor file of `type` whose whole file list is `files` and which needs the
// asset bag P.<bag> (part `key`) when `bag` is given.
inline std::string descriptorFile(KeyAssetFile::supportedType type, const std::vector<std::string>& files,
                                  const char* bag = nullptr, const char* key = "") {
    MemStorage out(true);
    KeyAssetFile writer(out, 1, type);
    FileVerRegistry registry;
    for (const std::string& file : files)
        registry.addOrUpdateEntry(FileVer(file.c_str(), 1, 0));
    writer.RegisterDependencies("", registry);
    if (bag)
        writer.RegisterProjBag(UniqueString::Get("P"), UniqueString::Get(bag), UniqueString::Get(key), 1,
                               UniqueString::Get(""));
    writer.WriteTables();
    return std::string(out.m_buffer.begin(), out.m_buffer.end());
}

// Shared with the worker thread that runs the remote store.
struct RemoteState {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;   // the gate: while closed, a pass waits before it brings anything
    int waiting = 0;    // passes held at the gate
    int passes = 0;
    std::vector<std::string> order; // the first wanted file of each pass
    std::string folder; // the second folder the files come from
    restest::MemLocalStore* local = nullptr;
};

inline RemoteState& remote() {
    static RemoteState state;
    return state;
}

inline void closeGate() {
    std::lock_guard<std::mutex> hold(remote().mutex);
    remote().open = false;
}
inline void openGate() {
    std::lock_guard<std::mutex> hold(remote().mutex);
    remote().open = true;
    remote().changed.notify_all();
}
// Waits until `n` passes are held at the gate.
inline bool awaitHeld(int n) {
    std::unique_lock<std::mutex> hold(remote().mutex);
    return remote().changed.wait_for(hold, std::chrono::seconds(60), [&] { return remote().waiting >= n; });
}

// Brings every wanted file that the folder holds into the local store (file names map "\" to "/").
class FolderRemote : public managertest::RecordingRemote {
public:
    void preLoad(AssetStoreChain&, AssetGroup& group) override {
        RemoteState& state = remote();
        std::unique_lock<std::mutex> hold(state.mutex);
        ++state.passes;
        ++state.waiting;
        state.changed.notify_all();
        state.changed.wait(hold, [&] { return state.open; });
        --state.waiting;
        if (!group.wanted().empty())
            state.order.push_back(group.wanted().front().name.c_str());
        for (auto it = group.wanted().begin(); state.local && it != group.wanted().end();) {
            std::string path = it->name.c_str();
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            std::ifstream in(state.folder + "/" + path, std::ios::binary);
            if (!in) {
                ++it;
                continue;
            }
            std::stringstream bytes;
            bytes << in.rdbuf();
            state.local->add(it->name.c_str(), it->revision, uint32_t(bytes.str().size()), bytes.str());
            it = group.wanted().erase(it);
        }
    }
};

} // namespace downloadtestsupport
