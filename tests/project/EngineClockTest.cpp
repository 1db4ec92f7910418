#include "ProjectTestSupport.h"

#include "core/CoreTestSupport.h"
#include "manager/scene/zScene.h"
#include "manager/scene/zSceneRecord.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace {

// The engine clock past 2^31 ticks (59.65 hours of engine time), as each of
// its readers sees it: the run is not made to last that long, the clock is
// set just below the range and then driven by frames as the main loop does.
class EngineClockPastInt32 : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        // The project's script keeps what it reads of "g_clock" each frame.
        dir.Write("clock.nut", "class Clock { function OnUpdate(p) { ::seen <- g_clock; } }\n");
        dir.Write("clock.zgp", "<ZML=1.0>\n<Environment=<ScriptUnit=<Script=\"clock.nut\"><Class=\"Clock\">>>\n");
        ASSERT_TRUE(project->LoadFromFile("clock.zgp"));
        ASSERT_TRUE(project->Open(true));
        scene = std::make_unique<zScene>(&core, &project->GetMaster());
    }
    void TearDown() override
    {
        scene.reset();
        ProjectFixture::TearDown();
    }

    float ScriptClock()
    {
        project->Evaluate(0);
        HSQUIRRELVM v = project->GetMaster().GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, "seen", -1);
        SQFloat value = -1.0f;
        if (SQ_SUCCEEDED(sq_get(v, -2)))
            sq_getfloat(v, -1, &value);
        sq_settop(v, top);
        return value;
    }

    FrameClockFixture clock;
    std::unique_ptr<zScene> scene;
    zSceneRecord record;
};

TEST_F(EngineClockPastInt32, EveryReaderKeepsAdvancingWithTheFrames)
{
    struct Reader {
        const char* name;
        // Ticks as the reader has them, read once per frame.
        std::function<double()> read;
        // How far the reader's own precision lets a reading stray.
        double tolerance;
    };
    const Reader readers[] = {
        {"GlobalClock", [] { return double(GlobalClock); }, 0.0},
        // A float of ticks: steps of 256 ticks between 2^31 and 2^32.
        {"g_clock", [this] { return double(ScriptClock()); }, 256.0},
        // Records, replays and the ray tracer's clock: that float times
        // 0.0001 in a float of seconds, steps of 1/64 s (156.25 ticks) there.
        {"GetEngineSeconds", [] { return double(GetEngineSeconds()) * 10000.0; }, 2 * (128.0 + 78.2)},
        {"record duration",
         [this] {
             EXPECT_TRUE(scene->SnapshotToRecord(&record));
             return double(record.GetDuration()) * 10000.0;
         },
         2 * (128.0 + 78.2)},
    };
    constexpr int32_t Frame = 166;
    constexpr int FramesBefore = 10;
    constexpr int FramesAfter = 50;
    UpdateFrameClock();
    GlobalClock = (int64_t(1) << 31) - FramesBefore * Frame;

    std::vector<double> first;
    for (const Reader& reader : readers)
        first.push_back(reader.read());
    for (int frame = 1; frame <= FramesBefore + FramesAfter; ++frame) {
        FrameClockFixture::ticks += Frame;
        UpdateFrameClock();
        ASSERT_EQ(GlobalFrameDelta, Frame);
        for (size_t i = 0; i < std::size(readers); ++i) {
            SCOPED_TRACE(std::string(readers[i].name) + ", frame " + std::to_string(frame));
            EXPECT_NEAR(readers[i].read() - first[i], double(frame) * Frame, readers[i].tolerance);
        }
    }
    EXPECT_EQ(GlobalClock, (int64_t(1) << 31) + FramesAfter * Frame);
    EXPECT_EQ(record.GetSampleCount(), 1 + FramesBefore + FramesAfter);
}

} // namespace
