// How a scene's cost grows with its items, each at two sizes whose per-item
// figure must stay flat: frames of objects linked in one chain (added root
// first, or leaf first) against the same objects unlinked, and the chain's
// start and reset; frames of objects
// without collision shapes; and finding an item by name ("SceneFindItem")
// and by UID. Frames are fixed steps of 1/60 s on the null renderer, with a
// fixed number of frames or lookups per run, so that a whole run's time
// follows the measured work.

#include "core/zad/Tavrin.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/system/zLogStream.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

class Silent : public zLogSink {
public:
    void Write(const char*) override {}
};

using Clock = std::chrono::steady_clock;

constexpr int FrameCount = 30;
constexpr int LookupCount = 20000;

// A scene of count objects and a camera, set up and reset, with the frame
// clock at 1/60 s and no physics step dropped.
struct GrowthScene {
    explicit GrowthScene(int count)
    {
        previousSink = GlobalLog.SetSink(&silent);
        scene = std::make_unique<zScene>(&core, nullptr);
        scene->AddCamera("eye");
        for (int i = 0; i < count; ++i) {
            zMObject* object = scene->AddObject(("o" + std::to_string(i)).c_str(), nullptr);
            if (object != nullptr)
                objects.push_back(object);
        }
    }
    ~GrowthScene()
    {
        scene.reset();
        GlobalLog.SetSink(previousSink);
    }
    void Start()
    {
        scene->Setup(false, 1);
        scene->Reset();
        GlobalFrameDelta = 167;
        scene->physics.clock = [] { return uint32_t(1); };
    }
    // Milliseconds per frame.
    double Frames(int frames)
    {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i)
            scene->Update(zScene::UpdateAll);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    }

    Silent silent;
    zLogSink* previousSink = nullptr;
    Tavrin core;
    std::unique_ptr<zScene> scene;
    std::vector<zMObject*> objects;
};

void Report(benchmark::State& state, double frameMs, int items)
{
    state.counters["frame_ms"] = frameMs;
    state.counters["per_item_us"] = frameMs * 1000.0 / items;
}

// Links the objects: 0 not at all, 1 each under the one added before it, 2
// each under the one added after it.
void LinkChain(GrowthScene& s, int layout)
{
    for (size_t i = 1; i < s.objects.size(); ++i) {
        if (layout == 1)
            s.objects[i]->object.SetLink(&s.objects[i - 1]->object);
        else if (layout == 2)
            s.objects[i - 1]->object.SetLink(&s.objects[i]->object);
    }
}

// Arguments: items, then 0 unlinked, 1 a chain added root first (each object
// linked under the one added before it), 2 a chain added leaf first (each
// under the one added after it).
void LinkedChainFrames(benchmark::State& state)
{
    const int items = int(state.range(0));
    const int layout = int(state.range(1));
    double frameMs = 0.0;
    for (auto _ : state) {
        GrowthScene s(items);
        LinkChain(s, layout);
        for (size_t i = 0; i < s.objects.size(); ++i)
            s.objects[i]->object.position = zVector(0.5f, 0.25f * float(i % 3), 0.0f);
        s.Start();
        frameMs = s.Frames(FrameCount);
    }
    Report(state, frameMs, items);
}
BENCHMARK(LinkedChainFrames)
    ->ArgNames({"items", "layout"})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({100, 2})
    ->Args({1000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A chain's start (set-up and reset) and a "SceneReset" after it, in
// milliseconds: arguments as above. Their per-item figures stay flat.
void LinkedChainReset(benchmark::State& state)
{
    const int items = int(state.range(0));
    const int layout = int(state.range(1));
    double startMs = 0.0;
    double resetMs = 0.0;
    for (auto _ : state) {
        GrowthScene s(items);
        LinkChain(s, layout);
        Clock::time_point start = Clock::now();
        s.Start();
        startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        start = Clock::now();
        s.scene->Reset();
        resetMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    state.counters["start_ms"] = startMs;
    state.counters["reset_ms"] = resetMs;
    state.counters["reset_per_item_us"] = resetMs * 1000.0 / items;
}
BENCHMARK(LinkedChainReset)
    ->ArgNames({"items", "layout"})
    ->Args({1000, 0})
    ->Args({4000, 0})
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Args({8000, 1})
    ->Args({1000, 2})
    ->Args({4000, 2})
    ->Args({8000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Objects without collision shapes (decoration), spread on a grid.
void DecorationFrames(benchmark::State& state)
{
    const int items = int(state.range(0));
    double frameMs = 0.0;
    for (auto _ : state) {
        GrowthScene s(items);
        for (size_t i = 0; i < s.objects.size(); ++i)
            s.objects[i]->object.position = zVector(float(i % 100) * 3.0f, 0.0f, float(i / 100) * 3.0f);
        s.Start();
        frameMs = s.Frames(FrameCount);
    }
    Report(state, frameMs, items);
}
BENCHMARK(DecorationFrames)
    ->ArgNames({"items"})
    ->Arg(400)
    ->Arg(4000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Microseconds per lookup over LookupCount lookups per iteration.
template <class Lookup> double TimeLookups(benchmark::State& state, Lookup lookup)
{
    double seconds = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < LookupCount; ++i)
            benchmark::DoNotOptimize(lookup());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return seconds * 1e6 / (double(state.iterations()) * LookupCount);
}

// Finding the last object by name among cameras, lights and objects.
void FindItemByName(benchmark::State& state)
{
    const int items = int(state.range(0));
    GrowthScene s(items);
    for (int i = 0; i < 8; ++i)
        s.scene->AddLight(("l" + std::to_string(i)).c_str(), 1, 0.5f);
    const std::string last = "o" + std::to_string(items - 1);
    const double us = TimeLookups(state, [&] { return s.scene->Find(last.c_str()); });
    if (s.scene->Find(last.c_str()) != s.objects.back())
        state.SkipWithError("the lookup found another item");
    state.counters["per_lookup_us"] = us;
}
BENCHMARK(FindItemByName)->ArgNames({"items"})->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Finding the last object by its UID.
void FindItemByUid(benchmark::State& state)
{
    const int items = int(state.range(0));
    GrowthScene s(items);
    const int32_t uid = s.objects.back()->uid;
    const double us = TimeLookups(state, [&] { return s.scene->FindFromUid(uid); });
    if (s.scene->FindFromUid(uid) != s.objects.back())
        state.SkipWithError("the lookup found another item");
    state.counters["per_lookup_us"] = us;
}
BENCHMARK(FindItemByUid)->ArgNames({"items"})->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
