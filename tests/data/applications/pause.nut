class Pauser {
    frame = 0;
    function OnSetup(s) {
        local tone = EngineLoadSound(g_engine, "tone.wav");
        EngineSetupResources(g_engine);
        MixerSoundStart(EngineGetMixer(g_engine), tone);
        EngineSetFixedDeltaFrame(g_engine, 1.0 / 60);
    }
    function OnUpdate(s) {
        frame++;
        print("frame " + frame + " ticks " + (g_dt_frame * 10000 + 0.5).tointeger());
        if (frame == 5)
            EngineSetClockScale(g_engine, 0.0);
        else if (frame == 25)
            EngineSetClockScale(g_engine, 1.0);
        else if (frame == 35)
            SceneEnd(s);
    }
}
