// Sets up what the case (the define "sight") asks for: the lamp somewhere,
// the interface's global fade, or windows mirrored by their scale.
class Sight {
    function OnSetup(s) {
        local ui = SceneGetUI(s);
        if (sight == "lamp")
            ItemSetPosition(SceneFindItem(s, "lamp"), Vector(lamp_x, lamp_y, lamp_z));
        if (sight == "fade") {
            UISetGlobalFadeEffect(ui, fade);
            UISetGlobalFadeColor(ui, 0, 0, 255);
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
