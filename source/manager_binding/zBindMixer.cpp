// Mixer family: sounds and streams on the 64 channels of the core's current
// mixer. A null mixer does nothing; every channel argument outside 0..63 is
// refused before it reaches the mixer.
#include "core/sound/zMixer.h"
#include "core/sound/zSound.h"
#include "core/zad/Tavrin.h"
#include "manager_binding/SqBinding.h"
#include "manager_binding/zBindFamilies.h"

#include <type_traits>

namespace {

// The mixer operations the generic natives below call.
void DoUnlockChannel(zMixer* m, int32_t c) { m->UnlockChannel(c); }
// These are plain functions with fixed signatures so that they can be template arguments of
// ChannelOperation, ChannelSetter and MixerOperation; each one just forwards to the mixer member
// of the same meaning.
void DoStopChannel(zMixer* m, int32_t c) { m->StopChannel(c); }
void DoPauseChannel(zMixer* m, int32_t c) { m->PauseChannel(c); }
void DoResumeChannel(zMixer* m, int32_t c) { m->ResumeChannel(c); }
void DoSetChannelGain(zMixer* m, int32_t c, float x) { m->SetChannelGain(c, x); }
void DoSetChannelPitch(zMixer* m, int32_t c, float x) { m->SetChannelPitch(c, x); }
void DoSetChannelLoop(zMixer* m, int32_t c, int32_t x) { m->SetChannelLoop(c, x); }
void DoSetChannelLoopPoint(zMixer* m, int32_t c, int32_t x) { m->SetChannelLoopPoint(c, x); }
// The whole-mixer operations are instantiated directly in the registration table rather than
// through named natives.
void DoUnlockAllChannels(zMixer* m) { m->UnlockAllChannels(); }
void DoStopAllChannels(zMixer* m) { m->StopAllChannels(); }
void DoMute(zMixer* m) { m->Mute(); }
void DoUnmute(zMixer* m) { m->Unmute(); }
void DoUpdate(zMixer* m) { m->Update(); }

bool GetMixer(HSQUIRRELVM v, zMixer*& mixer)
{
    // The mixer is always in slot 2. False means the handle could not be read, and every caller
    // turns that into sq_suspendvm. True can still leave mixer null, which each caller checks
    // separately.
    return SqGetSafePtr(v, 2, &mixer, SqPtrMixer);
}

// The channel at idx when it is one of the 64; -1 (MixerChannelInvalid)
// quietly, any other number with an error naming the function.
bool GetChannel(HSQUIRRELVM v, SQInteger idx, const char* function, int32_t& channel)
{
    // Starting at -1 means a slot that sq_getinteger cannot read becomes the quiet -1 case.
    // Channel 5 is passed to IsValidChannel with the function name; -1 returns false before
    // IsValidChannel is called, so no line is logged.
    SQInteger value = -1;
    sq_getinteger(v, idx, &value);
    channel = int32_t(value);
    return channel != -1 && zMixer::IsValidChannel(channel, function);
}

const char* GetString(HSQUIRRELVM v, SQInteger idx)
{
    // Null when the slot holds no string; the stream natives test for that before starting
    // anything.
    const SQChar* text = nullptr;
    sq_getstring(v, idx, &text);
    return text;
}

SQInteger EngineGetMixer(HSQUIRRELVM v)
{
    Tavrin* core = nullptr;
    if (!SqGetSafePtr(v, 2, &core, SqPtrEngine))
        return sq_suspendvm(v);
    // A null core gives a null mixer handle rather than an error, so later mixer calls on it do
    // nothing.
    return SqReturnSafePtr(v, core != nullptr ? core->mixer : nullptr, SqPtrMixer);
}

SQInteger MixerSoundStart(HSQUIRRELVM v)
{
    zMixer* mixer = nullptr;
    zSound* sound = nullptr;
    if (!GetMixer(v, mixer) || !SqGetSafePtr(v, 3, &sound, SqPtrSound))
        return sq_suspendvm(v);
    // The integer from StartSound goes straight to the script; -1 is returned for a null mixer.
    sq_pushinteger(v, mixer != nullptr ? mixer->StartSound(sound) : -1);
    return 1;
}

SQInteger MixerStreamStart(HSQUIRRELVM v)
{
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    const char* path = GetString(v, 3);
    sq_pushinteger(v, mixer != nullptr && path != nullptr ? mixer->StartStream(path) : -1);
    return 1;
}

SQInteger MixerChannelStart(HSQUIRRELVM v)
{
    zMixer* mixer = nullptr;
    zSound* sound = nullptr;
    if (!GetMixer(v, mixer) || !SqGetSafePtr(v, 4, &sound, SqPtrSound))
        return sq_suspendvm(v);
    int32_t channel = -1;
    // Because of short-circuit evaluation, the channel is only read and checked when there is a
    // mixer, so a null mixer logs no channel error.
    const bool valid = mixer != nullptr && GetChannel(v, 3, "MixerChannelStart", channel);
    sq_pushbool(v, valid && mixer->StartChannel(channel, sound));
    return 1;
}

SQInteger MixerChannelStartStream(HSQUIRRELVM v)
{
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    int32_t channel = -1;
    const char* path = GetString(v, 4);
    // The path is tested before the channel, so a missing path also skips the channel check and
    // its log line.
    const bool valid = mixer != nullptr && path != nullptr && GetChannel(v, 3, "MixerChannelStartStream", channel);
    sq_pushbool(v, valid && mixer->StartChannelStream(channel, path));
    return 1;
}

SQInteger MixerChannelLock(HSQUIRRELVM v)
{
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    // Returns the channel number LockFreeChannel reports, or -1 (MixerChannelInvalid) for a null
    // mixer.
    sq_pushinteger(v, mixer != nullptr ? mixer->LockFreeChannel() : -1);
    return 1;
}

SQInteger MixerChannelTryLock(HSQUIRRELVM v)
{
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    int32_t channel = -1;
    const bool valid = mixer != nullptr && GetChannel(v, 3, "MixerChannelTryLock", channel);
    sq_pushbool(v, valid && mixer->TryLockChannel(channel));
    return 1;
}

SQInteger MixerChannelLockAndStream(HSQUIRRELVM v)
{
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    int32_t channel = -1;
    const char* path = GetString(v, 4);
    // The stream starts only if TryLockChannel succeeds, because && stops at the first false.
    const bool valid = mixer != nullptr && path != nullptr && GetChannel(v, 3, "MixerChannelLockAndStream", channel);
    // A failed stream start leaves the channel locked.
    sq_pushbool(v, valid && mixer->TryLockChannel(channel) && mixer->StartChannelStream(channel, path));
    return 1;
}

// The operations on one channel that return nothing.
template <void (*Operation)(zMixer*, int32_t)>
SQInteger ChannelOperation(HSQUIRRELVM v, const char* function)
{
    // Reads the channel from slot 3 and returns no value. The function name is passed through only
    // for GetChannel's error line.
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    int32_t channel = -1;
    if (mixer != nullptr && GetChannel(v, 3, function, channel))
        Operation(mixer, channel);
    return 0;
}

SQInteger MixerChannelUnlock(HSQUIRRELVM v)
{
    return ChannelOperation<DoUnlockChannel>(v, "MixerChannelUnlock");
}

SQInteger MixerChannelStop(HSQUIRRELVM v)
{
    return ChannelOperation<DoStopChannel>(v, "MixerChannelStop");
}

SQInteger MixerChannelPause(HSQUIRRELVM v)
{
    return ChannelOperation<DoPauseChannel>(v, "MixerChannelPause");
}

SQInteger MixerChannelResume(HSQUIRRELVM v)
{
    return ChannelOperation<DoResumeChannel>(v, "MixerChannelResume");
}

// The operations on the whole mixer.
template <void (*Operation)(zMixer*)>
SQInteger MixerOperation(HSQUIRRELVM v)
{
    // A null mixer is skipped silently; nothing is logged.
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    if (mixer != nullptr)
        Operation(mixer);
    return 0;
}

SQInteger MixerChannelGetState(HSQUIRRELVM v)
{
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    int32_t channel = -1;
    const bool valid = mixer != nullptr && GetChannel(v, 3, "MixerChannelGetState", channel);
    // Falls back to 0, the value exported as ChannelStateInvalid.
    sq_pushinteger(v, valid ? mixer->GetChannelState(channel) : 0);
    return 1;
}

SQInteger MixerChannelGetSound(HSQUIRRELVM v)
{
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    int32_t channel = -1;
    const bool valid = mixer != nullptr && GetChannel(v, 3, "MixerChannelGetSound", channel);
    // A refused channel returns a null sound handle.
    return SqReturnSafePtr(v, valid ? mixer->GetChannelSound(channel) : nullptr, SqPtrSound);
}

// The four channel setters: a null mixer or a channel of -1 does nothing.
template <class T, void (*Operation)(zMixer*, int32_t, T)>
SQInteger ChannelSetter(HSQUIRRELVM v, const char* function)
{
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    // The value in slot 4 is read before the channel is checked. if constexpr picks the float or
    // integer read at compile time; the integer is narrowed to int32_t.
    T value{};
    if constexpr (std::is_same_v<T, float>) {
        SQFloat number = 0.0f;
        sq_getfloat(v, 4, &number);
        value = number;
    } else {
        SQInteger number = 0;
        sq_getinteger(v, 4, &number);
        value = int32_t(number);
    }
    int32_t channel = -1;
    if (mixer != nullptr && GetChannel(v, 3, function, channel))
        Operation(mixer, channel, value);
    return 0;
}

// Gain and pitch go through the float instantiation; loop mode and loop position go through the
// integer one.
SQInteger MixerChannelSetGain(HSQUIRRELVM v)
{
    return ChannelSetter<float, DoSetChannelGain>(v, "MixerChannelSetGain");
}

SQInteger MixerChannelSetPitch(HSQUIRRELVM v)
{
    return ChannelSetter<float, DoSetChannelPitch>(v, "MixerChannelSetPitch");
}

SQInteger MixerChannelSetLoopMode(HSQUIRRELVM v)
{
    return ChannelSetter<int32_t, DoSetChannelLoop>(v, "MixerChannelSetLoopMode");
}

SQInteger MixerChannelSetLoopPosition(HSQUIRRELVM v)
{
    return ChannelSetter<int32_t, DoSetChannelLoopPoint>(v, "MixerChannelSetLoopPosition");
}

SQInteger MixerSetGain(HSQUIRRELVM v)
{
    zMixer* mixer = nullptr;
    if (!GetMixer(v, mixer))
        return sq_suspendvm(v);
    SQFloat gain = 0.0f;
    // The gain is passed on as read, with no range check here.
    sq_getfloat(v, 3, &gain);
    if (mixer != nullptr)
        mixer->SetMasterGain(gain);
    return 0;
}

} // namespace

void SqRegisterMixerFunctions(HSQUIRRELVM v)
{
    // The loop below passes on only the name, function and type mask; the third field of each
    // entry is not used.
    const SqFunctionDesc functions[] = {
        {"EngineGetMixer", EngineGetMixer, 0, "x|tu"},
        {"MixerSoundStart", MixerSoundStart, 0, "x|tuu"},
        {"MixerStreamStart", MixerStreamStart, 0, "x|tus"},
        {"MixerChannelStart", MixerChannelStart, 0, "x|tuiu"},
        {"MixerChannelStartStream", MixerChannelStartStream, 0, "x|tuis"},
        {"MixerChannelLock", MixerChannelLock, 0, "x|tu"},
        {"MixerChannelTryLock", MixerChannelTryLock, 0, "x|tui"},
        {"MixerChannelLockAndStream", MixerChannelLockAndStream, 0, "x|tuis"},
        {"MixerChannelUnlock", MixerChannelUnlock, 0, "x|tui"},
        {"MixerChannelUnlockAll", MixerOperation<DoUnlockAllChannels>, 0, "x|tu"},
        {"MixerChannelGetState", MixerChannelGetState, 0, "x|tui"},
        {"MixerChannelGetSound", MixerChannelGetSound, 0, "x|tui"},
        {"MixerChannelStop", MixerChannelStop, 0, "x|tui"},
        {"MixerChannelPause", MixerChannelPause, 0, "x|tui"},
        {"MixerChannelResume", MixerChannelResume, 0, "x|tui"},
        {"MixerChannelStopAll", MixerOperation<DoStopAllChannels>, 0, "x|tu"},
        {"MixerChannelSetGain", MixerChannelSetGain, 0, "x|tuif"},
        {"MixerChannelSetPitch", MixerChannelSetPitch, 0, "x|tuif"},
        {"MixerChannelSetLoopMode", MixerChannelSetLoopMode, 0, "x|tuii"},
        {"MixerChannelSetLoopPosition", MixerChannelSetLoopPosition, 0, "x|tuii"},
        {"MixerSetGain", MixerSetGain, 0, "x|tuf"},
        {"MixerMute", MixerOperation<DoMute>, 0, "x|tu"},
        {"MixerUnmute", MixerOperation<DoUnmute>, 0, "x|tu"},
        {"MixerUpdate", MixerOperation<DoUpdate>, 0, "x|tu"},
    };
    for (const SqFunctionDesc& f : functions)
        SqRegisterFunction(v, f.function, f.name, f.typeMask);

    // MixerMaxChannel is the channel count, so valid channels are 0 to 63. MixerChannelInvalid
    // matches GetChannel's quiet -1 and the -1 results of the start and lock natives.
    // ChannelStateInvalid matches the 0 that MixerChannelGetState falls back to.
    const struct {
        const char* name;
        SQInteger value;
    } constants[] = {
        {"LoopNone", 0},          {"LoopRepeat", 1},          {"ChannelStateInvalid", 0},
        {"ChannelStateStopped", 1}, {"ChannelStatePlaying", 2}, {"ChannelStatePaused", 3},
        {"MixerChannelInvalid", -1}, {"MixerMaxChannel", 64},
    };
    for (const auto& c : constants)
        SqSetRootInteger(v, c.name, c.value);
}
