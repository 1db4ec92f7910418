// Two resolution-invariant windows, laid out in output pixels: "button" at
// (100, 100), 200 x 100, whose widget counts clicks, and "handle" at (500,
// 400), 200 x 100, movable, without widgets. Step by step, when the test has
// acted and written "go<step>", it prints the window below the cursor, the
// clicks so far and where the handle is; the step that finds "done" as well
// is the last. "ready" once a frame is shown.
::clicks <- 0;
class Invariant {
    step = 0;
    frames = 0;
    acted = false;
    last = false;
    ui = null;
    handle = null;
    function Add(title, x, y, style) {
        local w = UIAddWindow(ui, 1, x, y, 200.0, 100.0);
        WindowSetTitle(w, title);
        WindowAddStyle(w, StyleResolutionInvariant | StyleNonSkinned | style);
        WindowSetBackgroundColor(w, 0xff0000ff);
        return w;
    }
    function OnSetup(s) {
        ui = SceneGetUI(s);
        UISetCursor(ui, "ui/ui_check_true.tga");
        local button = Add("button", 100.0, 100.0, 0);
        local face = UIAddSpacerWidget(ui, 11);
        WindowSetBaseWidget(button, face);
        WidgetSetEventHandler(face, EventLeftMouseClick, function(e, t) { ::clicks++; });
        handle = Add("handle", 500.0, 400.0, StyleMovable);
    }
    function OnUpdate(s) {
        if (!FileExists("go" + (step + 1)))
            return;
        step++;
        acted = true;
        // The test writes "done" before the last step's go, never between a
        // step's line and the end of this call.
        last = FileExists("done");
    }
    function OnRenderUI(s) {
        // Once a frame is shown.
        if (++frames == 2)
            print("ready");
        if (!acted)
            return;
        acted = false;
        local at = WindowGetPosition(handle);
        // A null handle's title reads "NoTitle".
        local below = WindowGetTitle(UIGetWindowBelowCursor(ui));
        below = below == "NoTitle" ? "no window" : "'" + below + "'";
        print("step " + step + ": below " + below + ", clicks " + ::clicks + ", handle at " + at.x + " " + at.y);
        if (last)
            SceneEnd(s);
    }
}
