// 80 video textures, a third of whose streams change frame size as they play
// (64x48, 150x90, 64x48), rewound, paused, re-targeted to another video and
// deleted at random for 240 frames of 40 ms each; then the run ends.
class Videos {
    frame = 0;
    textures = null;
    files = ["../media/size_change.mpg", "../media/av_mpeg1.mpg", "../media/size_change.mpg"];

    function Load() {
        local texture = EngineCreateTexture(g_engine, 4, 4, false);
        EngineSetTextureContent(g_engine, texture, files[SystemRand(files.len())]);
        return texture;
    }
    function OnUpdate(s) {
        if (textures == null) {
            SystemSeedRand(12345);
            EngineSetFixedDeltaFrame(g_engine, 0.04);
            textures = [];
            for (local i = 0; i < 80; i++)
                textures.append(Load());
        }
        foreach (i, texture in textures) {
            local r = SystemRand(64);
            if (r < 5)
                TextureRewindStream(texture);
            else if (r < 7)
                TextureSetStreamState(texture, SystemRand(2));
            else if (r == 7)
                EngineSetTextureContent(g_engine, texture, files[SystemRand(files.len())]);
            else if (r == 8) {
                EngineDeleteTexture(g_engine, texture);
                textures[i] = Load();
            }
        }
        frame++;
        if (frame == 240) {
            print("frames " + frame);
            SceneEnd(s);
        }
    }
}
