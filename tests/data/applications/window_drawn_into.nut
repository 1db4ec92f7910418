// A blue window with a label. In the second frame the script fills the
// window's texture picture red and uploads it ("TextureUpdate"); in the
// third the label changes, and the window draws itself blue again.
class WindowDrawnInto {
    frame = 0;
    window = null;
    label = null;
    function OnSetup(s) {
        local ui = SceneGetUI(s);
        window = UIAddWindow(ui, 1, 0.0, 0.0, 64.0, 48.0);
        WindowAddStyle(window, StyleNonSkinned);
        WindowSetBackgroundColor(window, 0xffff0000);
        label = UIAddStaticTextWidget(ui, 2, "One", "default");
        WindowSetBaseWidget(window, label);
    }
    function OnUpdate(s) {
        frame++;
        if (frame == 2) {
            local texture = WindowGetCacheTexture(window);
            PictureFill(TextureGetPicture(texture), Vector(1, 0, 0, 1));
            TextureUpdate(texture);
        } else if (frame == 3) {
            TextSetText(label, "Two");
        }
    }
}
