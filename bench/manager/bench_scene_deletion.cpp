// Deleting many items of one scene through the script functions, as a game
// does: objects queued one by one with "SceneDeleteItem" and destroyed by
// "SceneFlushDeletionQueue"; a group of objects linked under one another
// and each with an "OnDelete", deleted with "SceneDeleteGroup" and a flush;
// and lights destroyed by "SceneDeleteAllLights". Only the deletion is
// timed; "per_item_us" must stay flat as the count grows.

#include "core/zad/Tavrin.h"
#include "framework/system/zLogStream.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zScene.h"
#include "manager_binding/SqBinding.h"
#include "script/zScriptMaster.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

class Silent : public zLogSink {
public:
    void Write(const char*) override {}
};

// A scene whose script VM has every binding and the scene as "g_scene".
struct ScriptedScene {
    ScriptedScene()
    {
        master.StartVM();
        SqRegisterBindings(master.GetVM());
        scene = std::make_unique<zScene>(&core, &master);
        scene->RegisterScriptGlobals();
    }
    ~ScriptedScene()
    {
        scene.reset();
        master.StopVM();
    }
    bool Run(const std::string& source)
    {
        HSQUIRRELVM v = master.GetVM();
        const SQInteger top = sq_gettop(v);
        bool ran = SQ_SUCCEEDED(sq_compilebuffer(v, source.c_str(), SQInteger(source.size()), "bench", SQTrue));
        if (ran) {
            sq_pushroottable(v);
            ran = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
        }
        sq_settop(v, top);
        return ran;
    }

    Tavrin core;
    zScriptMaster master;
    std::unique_ptr<zScene> scene;
};

void Report(benchmark::State& state, double seconds, int64_t items)
{
    state.counters["items"] = double(items);
    state.counters["per_item_us"] = seconds * 1e6 / double(items);
}

template <class Setup>
void TimeDeletion(benchmark::State& state, Setup setup, const char* deletion, bool (*done)(const zScene&))
{
    Silent silent;
    zLogSink* previous = GlobalLog.SetSink(&silent);
    const int items = int(state.range(0));
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scripted = std::make_unique<ScriptedScene>();
        // Room in the sweep for every item, as the scene file of so large a
        // scene would ask for.
        scripted->scene->collision.SAP_Allocate(uint32_t(items) + 64);
        if (!setup(*scripted, items)) {
            state.SkipWithError("the scene could not be filled");
            break;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ran = scripted->Run(deletion);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const bool deleted = ran && done(*scripted->scene);
        scripted.reset();
        if (!deleted) {
            state.SkipWithError("the items were not deleted");
            break;
        }
        state.ResumeTiming();
    }
    Report(state, seconds / double(state.iterations()), items);
    GlobalLog.SetSink(previous);
}

bool NoObjectLeft(const zScene& scene)
{
    return scene.objects.GetCount() == 0 && scene.allItems.empty();
}

bool NoLightLeft(const zScene& scene)
{
    return scene.lights.GetCount() == 0 && scene.allItems.empty();
}

// Objects as "SceneAddObject" makes them (set up, in the collision world),
// each queued by "SceneDeleteItem", then one flush.
void DeleteQueuedObjects(benchmark::State& state)
{
    TimeDeletion(
        state,
        [](ScriptedScene& s, int count) {
            return s.Run("g_items <- [];\n"
                         "for (local i = 0; i < " + std::to_string(count) + "; ++i)\n"
                         "  g_items.append(SceneAddObject(g_scene, \"o\" + i));\n");
        },
        "foreach (item in g_items) SceneDeleteItem(g_scene, ItemDerivedCastToItem(item));\n"
        "SceneFlushDeletionQueue(g_scene);\n",
        NoObjectLeft);
}
BENCHMARK(DeleteQueuedObjects)->Arg(10000)->Arg(20000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One group of objects linked in a tree, three children under each parent,
// each with a script whose "OnDelete" counts; "SceneDeleteGroup" and a flush.
void DeleteLinkedGroup(benchmark::State& state)
{
    const std::filesystem::path script = std::filesystem::temp_directory_path() / "tavrin-bench-counted.nut";
    std::ofstream(script) << "class Counted { function OnDelete(item) { ::g_deleted++; } }\n";
    TimeDeletion(
        state,
        [&](ScriptedScene& s, int count) {
            if (!s.Run("g_deleted <- 0; g_count <- " + std::to_string(count) + ";\n"))
                return false;
            zGroup* group = s.scene->AddGroup("all");
            std::vector<zMObject*> made;
            for (int i = 0; i < count; ++i) {
                zMObject* object = s.scene->AddObject(("o" + std::to_string(i)).c_str(), nullptr);
                if (object == nullptr || group == nullptr)
                    return false;
                object->script.Script.Assign(script.string().c_str());
                object->script.Class.Assign("Counted");
                if (i > 0)
                    object->object.SetLink(&made[size_t(i - 1) / 3]->object);
                made.push_back(object);
                group->Add(object, false);
            }
            s.scene->Setup(false, 1);
            return true;
        },
        "SceneDeleteGroup(g_scene, SceneFindGroup(g_scene, \"all\"));\n"
        "SceneFlushDeletionQueue(g_scene);\n"
        "if (g_deleted != g_count) throw \"OnDelete missed\";\n",
        NoObjectLeft);
}
BENCHMARK(DeleteLinkedGroup)->Arg(10000)->Arg(20000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Lights as "SceneAddLight" makes them, all destroyed by "SceneDeleteAllLights".
void DeleteAllLights(benchmark::State& state)
{
    TimeDeletion(
        state,
        [](ScriptedScene& s, int count) {
            return s.Run("for (local i = 0; i < " + std::to_string(count) + "; ++i)\n"
                         "  SceneAddLight(g_scene, \"l\" + i);\n");
        },
        "SceneDeleteAllLights(g_scene);\n", NoLightLeft);
}
BENCHMARK(DeleteAllLights)->Arg(10000)->Arg(20000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
