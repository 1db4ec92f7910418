// Prints the frame's size once it has been drawn at that size twice (so that
// the window shows it), and again after every change. Ends once the file
// "done" exists.
class Resize {
    size = "";
    frames = 0;
    function OnSetup(s) {
        local window = UIAddWindow(SceneGetUI(s), 1, 576.0, 432.0, 128.0, 96.0);
        WindowAddStyle(window, StyleNonSkinned);
        WindowSetBackgroundColor(window, 0xff0000ff);
    }
    function OnRenderUI(s) {
        local viewport = RendererGetViewport(EngineGetRenderer(g_engine));
        local now = viewport.z.tointeger() + " " + viewport.w.tointeger();
        if (now != size) {
            size = now;
            frames = 0;
        }
        frames++;
        if (frames == 3)
            print("drawn at " + size);
        if (FileExists("done"))
            SceneEnd(s);
    }
}
