// A native call as scripts make it: CallNative finding com.orrindal.Node.getNodeType by interned names, the
// slot check, the receiver resolved through the handle table (1,000 live handles) and the node's type read,
// against what it is built from: a direct virtual call, an uncontended std::mutex and a std::map find of the
// same size, in the same run. Allocations per call are counted through operator new (zero expected).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Interp/Machine/Interpreter.h"
#include "Support/BenchRatios.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

constexpr int kHandles = 1000;
double g_allocationsPerCall = -1;

void BM_NativeCallGetNodeType(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    Interpreter machine;
    NativeInterface& bridge = *machine.m_native;
    std::vector<std::unique_ptr<ISceneGNode>> nodes;
    for (int i = 0; i < kHandles; ++i) {
        nodes.push_back(std::make_unique<MGroup>("n"));
        bridge.m_resources.getHandle(nodes.back().get(), ScriptHandles::kNode);
    }
    const int32_t handle = bridge.m_resources.getHandle(nodes[kHandles / 2].get(), ScriptHandles::kNode);
    const QXString<char>* cls = UniqueString::Get("com.orrindal.Node");
    const QXString<char>* method = UniqueString::Get("getNodeType");
    const QXString<char>* signature = UniqueString::Get("(I)I");
    constexpr uint32_t base = 16;
    machine.GrowStack(base, 4, 0);
    uint64_t calls = 0;
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        machine.m_stack[base] = uint32_t(handle);
        benchmark::DoNotOptimize(bridge.CallNative(base, cls, method, machine.m_handles, 1, signature, 1));
        benchmark::DoNotOptimize(machine.m_stack[base]);
        ++calls;
    }
    g_allocationsPerCall = double(g_allocations.load(std::memory_order_relaxed) - before) / double(calls);
    state.counters["allocations_per_call"] = g_allocationsPerCall;
}

void BM_VirtualMutexMapFind(benchmark::State& state) {
    std::vector<std::unique_ptr<ISceneGNode>> nodes;
    std::map<int32_t, const void*> table;
    for (int i = 0; i < kHandles; ++i) {
        nodes.push_back(std::make_unique<MGroup>("n"));
        table[i + 1] = nodes.back().get();
    }
    std::mutex mutex;
    const int32_t handle = kHandles / 2 + 1;
    for (auto _ : state) {
        const void* found = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex);
            auto it = table.find(handle);
            found = it != table.end() ? it->second : nullptr;
        }
        benchmark::DoNotOptimize(found);
        auto* node = static_cast<const ISceneGNode*>(found);
        benchmark::DoNotOptimize(node);
        benchmark::DoNotOptimize(node->GetType());
    }
}

void printAllocations(const benchratio::Times&) {
    if (g_allocationsPerCall >= 0)
        std::printf("CallNative -> Node_getNodeType: %.3f allocations per call (target 0)\n", g_allocationsPerCall);
}

} // namespace

// The replaced global allocation functions pair malloc with free. GCC, once it inlines them, takes the free
// of a pointer from operator new for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

BENCHMARK(BM_NativeCallGetNodeType);
BENCHMARK(BM_VirtualMutexMapFind);
const benchratio::Pair nativeCallPair("BM_NativeCallGetNodeType", "BM_VirtualMutexMapFind");
const benchratio::Report nativeCallReport(&printAllocations);
