/*
 * Defines the program-wide frame-cycle state and hooks, and the frame clock that turns raw ticks
 * from a replaceable tick source into the scaled engine clock. UpdateFrameClock measures the ticks
 * since GlobalClockLastTime and scales them by GlobalClockScale. In fixed-step mode it uses a
 * constant step with a drift correction instead. The result is added to GlobalClock, saturating at
 * the 64-bit limits. ResetFrameClock re-bases the last time so that the next update measures from
 * that point.
 */
#include "core/zad/TavrinGlobals.h"

#include "framework/system/zLogStream.h"

#include <cstdint>
#include <limits>

int32_t GlobalDrawDepth = 0;
int64_t GlobalClock = 0;
int32_t GlobalFrameDelta = 0;
int32_t GlobalRawFrameDelta = 0;
int32_t GlobalClockLastTime = 0;
int32_t GlobalClockScale = 1000;
int32_t GlobalFixedFrameStep = -1;
int32_t GlobalFixedFrameFrequency = -1;
int32_t GlobalClockDrift = 0;

int32_t GlobalToolMode = 0;
int32_t GlobalDebugChannel = -1;

zResourceMissingHook GlobalGeometryMissingHook = nullptr;
zResourceMissingHook GlobalTextureMissingHook = nullptr;
zResourceMissingHook GlobalSoundMissingHook = nullptr;
zResourceMissingHook GlobalShaderLibraryMissingHook = nullptr;
zGeometryHook GlobalGeometryLoadedHook = nullptr;
zSoundHook GlobalSoundLoadedHook = nullptr;
zTextureHook GlobalTextureContentHook = nullptr;
zLibraryHook GlobalShaderLibraryLoadedHook = nullptr;
zProgressHook GlobalSetupProgressHook = nullptr;
zFrameHook GlobalEndOfFrameHook = nullptr;
uint8_t GlobalResourceAutoSetup = 1;

// The shader-library missing hook is left unchanged.
void SetResourceMissingHook(zResourceMissingHook hook)
{
    GlobalGeometryMissingHook = hook;
    GlobalTextureMissingHook = hook;
    GlobalSoundMissingHook = hook;
}

namespace {

zTimer::TickSource frameClockSource = GetClockTicks;

// One tick is 100000 ns.
constexpr int64_t NanosecondsPerTick = 100000;

// Saturates instead of wrapping, so an oversized delta or drift keeps its sign.
int32_t ClampToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

} // namespace

const char* GetVersionString()
{
    return "1.1.7";
}

zTimer::TickSource SetFrameClockSource(zTimer::TickSource source)
{
    const zTimer::TickSource previous = frameClockSource;
    frameClockSource = source != nullptr ? source : GetClockTicks;
    return previous;
}

zTimer::TickSource GetFrameClockSource()
{
    return frameClockSource;
}

void UpdateFrameClock()
{
    const uint32_t now = frameClockSource();
    // The tick counter wraps; the difference of the low 32 bits is the elapsed time.
    const int32_t elapsed = int32_t(now - uint32_t(GlobalClockLastTime));

    // Products in 64 bits: a stall of a few minutes at real time already
    // overflows 32 bits.
    int64_t delta = int64_t(GlobalClockScale) * elapsed / 1000;
    // Fixed-step mode ignores the measured time: each frame advances by the scaled step. For
    // example, step 166 at scale 500 gives 83 ticks.
    if (GlobalFixedFrameStep > 0) {
        delta = int64_t(GlobalClockScale) * GlobalFixedFrameStep / 1000;
        if (GlobalFixedFrameFrequency > 0) {
            // Drift gains the real frame length minus the ticks given, in ns. At 60 Hz with step
            // 166 and scale 1000, that is 16666666 - 16600000 = 66666 per frame. After the second
            // frame the drift of 133332 exceeds one tick, so one tick is added (delta 167) and
            // 33332 is carried over.
            const int64_t drift = int64_t(GlobalClockDrift) + 1000000000 / GlobalFixedFrameFrequency -
                                  delta * NanosecondsPerTick;
            GlobalClockDrift = ClampToInt32(drift);
            if (GlobalClockDrift > NanosecondsPerTick) {
                const int32_t units = int32_t(GlobalClockDrift / NanosecondsPerTick);
                *GlobalLogStream << "Applying clock correction of " << units << " units.\n";
                delta += units;
                GlobalClockDrift -= int32_t(units * NanosecondsPerTick);
            }
        }
    }
    const int32_t frameDelta = ClampToInt32(delta);

    // The first update only records the time and sets both deltas to 0, because there is no
    // earlier reading to measure from.
    if (GlobalClockLastTime != 0) {
        // Even at the largest scale a frame adds at most 2^31 ticks, so 64
        // bits last 2^32 such frames; past that the clock stays at the end.
        if (frameDelta > 0 && GlobalClock > std::numeric_limits<int64_t>::max() - frameDelta)
            GlobalClock = std::numeric_limits<int64_t>::max();
        else if (frameDelta < 0 && GlobalClock < std::numeric_limits<int64_t>::min() - frameDelta)
            GlobalClock = std::numeric_limits<int64_t>::min();
        else
            GlobalClock += frameDelta;
        GlobalRawFrameDelta = elapsed;
        // A negative scale moves GlobalClock backwards, but readers of the frame delta see 0.
        GlobalFrameDelta = frameDelta < 0 ? 0 : frameDelta;
    } else {
        GlobalRawFrameDelta = 0;
        GlobalFrameDelta = 0;
    }
    GlobalClockLastTime = int32_t(now);
}

float GetEngineSeconds()
{
    return float(GlobalClock) * 0.0001f;
}

void ResetFrameClock()
{
    // The next update measures from now, so time spent before this call is not counted.
    GlobalClockLastTime = int32_t(frameClockSource());
    GlobalFrameDelta = 166;
}
