#pragma once

// Real scenes with bodies, read from scene text and stepped frame by frame as
// the application steps them, with scripts run on the scene's VM.
#include "SceneTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

// A cuboid collision item of that size and mass with a rigid body.
inline std::string Body(float sx, float sy, float sz, float mass)
{
    return "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=" + std::to_string(sx) +
           "><Y=" + std::to_string(sy) + "><Z=" + std::to_string(sz) + ">><Mass=" + std::to_string(mass) +
           ">>>><TauItem=<Mode=<Rigid>><Mass=" + std::to_string(mass) + ">>";
}

// The same body with the inertia of its cuboid, so that it can turn: a body
// read without one keeps a zero inverse inertia and never turns.
inline std::string TurningBody(float sx, float sy, float sz, float mass)
{
    const auto inverse = [mass](float a, float b) { return std::to_string(12.0f / (mass * (a * a + b * b))); };
    std::string body = Body(sx, sy, sz, mass);
    body.insert(body.size() - 1, "<ITensor=<R0=<X=" + inverse(sy, sz) + "><Y=0><Z=0>><R1=<X=0><Y=" + inverse(sx, sz) +
                                     "><Z=0>><R2=<X=0><Y=0><Z=" + inverse(sx, sy) + ">>>");
    return body;
}

inline std::string At(float x, float y, float z)
{
    return "<Position=<X=" + std::to_string(x) + "><Y=" + std::to_string(y) + "><Z=" + std::to_string(z) + ">>";
}

// A cuboid collision item of that size and mass 0 with no body mode: a
// static item, moved only by its scene.
inline std::string StaticBlock(float sx, float sy, float sz)
{
    return "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=" + std::to_string(sx) +
           "><Y=" + std::to_string(sy) + "><Z=" + std::to_string(sz) + ">><Mass=0>>>>";
}

// A floor 20 x 1 x 20 of mass 0 whose top is at height top: a plain static
// item (no body mode), or a rigid body of mass 0.
inline std::string Floor(bool rigid, float top)
{
    return ItemTag("MObject", "floor", 1, rigid ? Body(20, 1, 20, 0) : StaticBlock(20, 1, 20), At(0, top - 0.5f, 0));
}

// count unit boxes of mass 1 stacked on a floor whose top is at top, each
// exactly touching the one below: box0 at the bottom. Turning boxes have the
// inertia of a cube, the others none.
inline std::string Stack(int count, float top, bool turning)
{
    std::string items;
    for (int i = 0; i < count; ++i) {
        const std::string name = "box" + std::to_string(i);
        const std::string body = turning ? TurningBody(1, 1, 1, 1) : Body(1, 1, 1, 1);
        items += ItemTag("MObject", name.c_str(), 2 + i, body, At(0, top + 0.5f + float(i), 0));
    }
    return items;
}

class ScenePhysics : public SceneFixture {
protected:
    // Runs script text with the scene's globals; false when it fails.
    bool Run(const std::string& text)
    {
        const SQInteger top = sq_gettop(v);
        bool ok = SQ_SUCCEEDED(sq_compilebuffer(v, text.c_str(), SQInteger(text.size()), "placement", SQTrue));
        if (ok) {
            sq_pushroottable(v);
            ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse));
        }
        sq_settop(v, top);
        return ok;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            scene->Update(zScene::UpdateAll);
    }
    const TauItem& BodyOf(const char* name) const { return scene->Find(name)->body; }
    const zItem& ItemOf(const char* name) const { return *scene->Find(name)->GetCoreItem(); }
    bool Asleep(const char* name) const { return BodyOf(name).worldList == &scene->physics.sleepingItems; }
    bool AllAsleep(const std::vector<std::string>& names) const
    {
        return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return Asleep(name.c_str()); });
    }
    // Frames until every named body sleeps, at most limit; -1 when they never do.
    int FramesUntilAsleep(const std::vector<std::string>& names, int limit)
    {
        for (int frame = 0; frame < limit; ++frame) {
            if (AllAsleep(names))
                return frame;
            Frames(1);
        }
        return -1;
    }
    // A camera and the items, set up and reset; frames of frameTicks.
    void Begin(const std::string& items, int32_t frameTicks = 166)
    {
        ASSERT_TRUE(ReadScene("placement.zml", SceneText(ItemTag("MCamera", "eye", 0) + items)));
        Start(frameTicks);
        // Every step runs, however slow the machine.
        scene->physics.clock = [] { return uint32_t(1); };
    }
};
