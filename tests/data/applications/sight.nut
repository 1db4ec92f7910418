// Sets up what the case (the define "sight") asks for: the lamp somewhere,
// the interface's global fade, windows mirrored by their scale, a picture in
// a window at its own size, the slab's material changed after the first
// frames, the slab with vertex colours; any other case ("plain") leaves the
// scene as it is.
class Sight {
    frame = 0;
    function OnUpdate(s) {
        frame++;
        if (frame != 2 || (sight != "retexture" && sight != "untexture"))
            return;
        local slab = ItemCastToObject(SceneFindItem(s, "slab"));
        local material = GeometryGetMaterial(ObjectGetGeometry(slab), "Slab");
        if (sight == "retexture")
            MaterialChannelSetTexture(material, EngineLoadTexture(g_engine, "halves.tga"), ChannelDiffuse);
        else
            MaterialChannelSetActive(material, ChannelDiffuse, false);
    }
    function OnSetup(s) {
        local ui = SceneGetUI(s);
        if (sight == "lamp")
            ItemSetPosition(SceneFindItem(s, "lamp"), Vector(lamp_x, lamp_y, lamp_z));
        if (sight == "fade") {
            UISetGlobalFadeEffect(ui, fade);
            UISetGlobalFadeColor(ui, 0, 0, 255);
        }
        if (sight == "retexture" || sight == "untexture") {
            // A geometry read after the scene's set-up leaves its stage
            // textures to be set up by whoever loads them.
            EngineLoadTexture(g_engine, "grey.tga");
            ObjectSetGeometry(ItemCastToObject(SceneFindItem(s, "slab")),
                              EngineLoadGeometry(g_engine, "slab_textured.zml"));
        }
        if (sight == "tinted")
            ObjectSetGeometry(ItemCastToObject(SceneFindItem(s, "slab")),
                              EngineLoadGeometry(g_engine, "slab_tinted.zml"));
        if (sight == "sprite") {
            // 32 x 32 pixels of the 320 x 240 output at (100, 100).
            local w = UIAddWindow(ui, 0, 400.0, 400.0, 128.0, 128.0);
            WindowSetBackgroundPicture(w, "sprite.tga");
        }
        if (sight == "mirror") {
            // Each window shows a picture red on its left half, green on its
            // right, 128 x 64 units from its position, mirrored by its scale.
            local scales = [[160.0, 160.0, 1.0, 1.0], [1120.0, 160.0, -1.0, 1.0],
                            [160.0, 800.0, 1.0, -1.0], [1120.0, 800.0, -1.0, -1.0]];
            foreach (i, at in scales) {
                local w = UIAddWindow(ui, i, at[0], at[1], 128.0, 64.0);
                WindowSetBackgroundPicture(w, "halves.tga");
                WindowSetScale(w, at[2], at[3]);
            }
        }
    }
}
