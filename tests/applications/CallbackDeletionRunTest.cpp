#include "RunTavrin.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs of the executable over scripts that delete, from inside an engine call
// into them, what that call is working on. Each run must end normally: exit
// code 0, the refusals said in the log, no crash (an ASan build reports any
// use of freed memory and exits with another code).

namespace {

// A headless run over a scene or project in the test's directory.
TavrinRun RunHeadless(const TempDir& dir, std::vector<std::string> arguments)
{
    const std::vector<std::string> extra = {"-f", dir.Path(), "-r", "none", "-m", "none",
                                            "-S", TAVRIN_BUILD_DATA, "-ignore_esc"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    dir.Write("scriptlib/zad.nut", "// Start-up library: nothing to add.\n");
    return RunTavrin(dir.Path(), arguments);
}

// The project instantiates one scene in a layer, unloads it on its second
// frame and ends on its third.
const char* const UnloadingProject = R"(
class Game {
    frame = 0;
    scene = null;
    function OnSetup(p) {
        scene = ProjectInstantiateScene(p, g_uri, ProjectInstantiateLayerFront);
        print("instantiated, valid " + ObjectIsValid(scene) + ", layers " + ProjectGetSceneLayerList(p, scene).len());
    }
    function OnUpdate(p) {
        frame++;
        if (frame == 2) {
            ProjectUnloadScene(p, scene);
            print("unloaded, valid " + ObjectIsValid(scene));
        }
        if (frame == 3) {
            print("frame 3");
            ProjectEnd(p);
        }
    }
}
)";

// Scene classes that unload their own instance while the project is still
// setting it up, resetting it or deleting it.
const char* const SelfUnloadingScenes = R"(
function Me() { return ProjectInstantiateScene(g_project, g_uri, ProjectInstantiateLayerNone); }
function UnloadMe(where) {
    ProjectUnloadScene(g_project, Me());
    print(where + ", still listed " + ObjectIsValid(Me()));
}
class InSetup { function OnSetup(s) { UnloadMe("OnSetup"); } }
class InReset { function OnReset(s) { UnloadMe("OnReset"); } }
class InSceneDelete { function OnDelete(s) { UnloadMe("scene OnDelete"); } }
class InItemDelete {
    function OnSetup(s) {
        local item = ItemDerivedCastToItem(SceneAddCamera(s, "doomed"));
        ItemSetScript(item, "scenes.nut", "DoomedItem");
        ItemSetupScript(item);
    }
}
class DoomedItem { function OnDelete(i) { UnloadMe("item OnDelete"); } }
)";

struct SelfUnloadCase {
    const char* name;
    bool is2D;
    const char* sceneClass;
    std::vector<std::string> lines;
};

// A scene unloading itself is refused with a line while the project is
// inside its instantiation or its unloading; the project carries on with it
// (it stays instantiated and in its layer) and unloads it when asked later.
TEST(CallbackDeletionRun, SceneUnloadingItselfInsideTheProjectsCallIsRefused)
{
    const std::vector<std::string> kept = {"instantiated, valid true, layers 1", "unloaded, valid false", "frame 3"};
    const auto after = [&](const std::string& line) {
        std::vector<std::string> lines = {line};
        lines.insert(lines.end(), kept.begin(), kept.end());
        return lines;
    };
    const SelfUnloadCase cases[] = {
        {"3D OnSetup", false, "InSetup", after("OnSetup, still listed true")},
        {"3D OnReset", false, "InReset", after("OnReset, still listed true")},
        {"2D OnSetup", true, "InSetup", after("OnSetup, still listed true")},
        {"2D OnReset", true, "InReset", after("OnReset, still listed true")},
        {"3D scene OnDelete", false, "InSceneDelete",
         {"instantiated, valid true, layers 1", "scene OnDelete, still listed true", "unloaded, valid false",
          "frame 3"}},
        {"3D item OnDelete", false, "InItemDelete",
         {"instantiated, valid true, layers 1", "item OnDelete, still listed true", "unloaded, valid false",
          "frame 3"}},
    };
    for (const SelfUnloadCase& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string uri = row.is2D ? "self.zml" : "self.zms";
        dir.Write("game.zgp", std::string("<ZML=1.0>\n<Environment=<Scenes=<Scene=<URI=\"") + uri + "\"><Type=\"" +
                                  (row.is2D ? "2d" : "3d") +
                                  "\">>><ScriptUnit=<Script=\"game.nut\"><Class=\"Game\">>>\n");
        dir.Write("game.nut", UnloadingProject);
        dir.Write("scenes.nut", SelfUnloadingScenes);
        dir.Write(uri, std::string("<ZML=1.0>\n<") + (row.is2D ? "Scene2d" : "Scene") +
                           "=<ScriptUnit=<Script=\"scenes.nut\"><Class=\"" + row.sceneClass + "\">>>\n");
        const TavrinRun run = RunHeadless(dir, {"game.zgp", "-P", "-Ds", "g_uri", uri});
        EXPECT_EQ(run.exitCode, 0) << run.Text();
        EXPECT_EQ(run.ScriptLines(), row.lines) << run.Text();
        EXPECT_EQ(run.Count("Cannot unload scene '" + uri + "' while it is being instantiated or unloaded."), 1)
            << run.Text();
        EXPECT_FALSE(run.Has("VM runtime error")) << run.Text();
    }
}

// The project's script drives one of its scenes through a call outside the
// project's stack walk (its update, its rendering, an item deletion), and a
// callback of that call unloads the scene: refused, as the scene is busy
// inside that call, and the run goes on with it until the project unloads it.
const char* const DrivingProject = R"(
class Game {
    frame = 0;
    scene = null;
    function OnSetup(p) {
        scene = ProjectInstantiateScene(p, "self.zms", ProjectInstantiateLayerNone);
        print("instantiated");
    }
    function OnUpdate(p) {
        frame++;
        if (frame <= 2) {
            ::driving <- true;
            Drive(::me);
            ::driving <- false;
            if (frame == 2)
                print("driven");
        }
        if (frame == 3) {
            ProjectUnloadScene(p, scene);
            print("unloaded, valid " + ObjectIsValid(scene));
        }
        if (frame == 4) {
            print("frame 4");
            ProjectEnd(p);
        }
    }
}
)";

// The callback named g_where unloads its own scene, once, while the project
// drives it. The interface's window covers the screen under the standing
// cursor: its enter event comes with the second drawing.
const char* const SelfUnloadingCallbacks = R"(
::tried <- false;
function UnloadMe(where) {
    if (where != g_where || !("driving" in getroottable()) || !::driving || ::tried)
        return;
    ::tried = true;
    local me = ProjectInstantiateScene(g_project, "self.zms", ProjectInstantiateLayerNone);
    ProjectUnloadScene(g_project, me);
    print(where + ", still listed " + ObjectIsValid(me));
}
class Self {
    function OnSetup(s) {
        ::me <- s;
        local lamp = ItemDerivedCastToItem(SceneAddLight(s, "lamp"));
        ItemSetScript(lamp, "scenes.nut", "Lamp");
        ItemSetupScript(lamp);
        local ui = SceneGetUI(s);
        UISetCursor(ui, "ui/ui_check_true.tga");
        local window = UIAddWindow(ui, 1, -2000.0, -2000.0, 64.0, 64.0);
        WindowSetScale(window, 100.0, 100.0);
        WindowSetEventHandler(window, EventMouseEnter, function(e, t) { UnloadMe("interface"); });
    }
    function OnUpdate(s) { UnloadMe("OnUpdate"); }
    function OnRenderDone(s) { UnloadMe("OnRenderDone"); }
    function OnRenderUI(s) { UnloadMe("OnRenderUI"); }
}
class Lamp { function OnDelete(i) { UnloadMe("item OnDelete"); } }
)";

TEST(CallbackDeletionRun, SceneUnloadingItselfInsideItsOwnCallIsRefused)
{
    const struct {
        const char* drive;
        const char* where;
    } cases[] = {
        {"SceneUpdate(s);", "OnUpdate"},
        {"SceneRenderToQueue(s);", "OnRenderDone"},
        {"SceneRenderUI(s);", "OnRenderUI"},
        {"SceneRender(s, 1);", "OnRenderDone"},
        {"SceneRenderUI(s);", "interface"},
        {"SceneDeleteLight(s, \"lamp\");", "item OnDelete"},
        {"SceneDeleteItem(s, SceneFindItem(s, \"lamp\")); SceneFlushDeletionQueue(s);", "item OnDelete"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.drive) + " unloads from " + row.where);
        TempDir dir;
        dir.Write("game.zgp", "<ZML=1.0>\n<Environment=<Scenes=<Scene=<URI=\"self.zms\"><Type=\"3d\">>>"
                              "<ScriptUnit=<Script=\"game.nut\"><Class=\"Game\">>>\n");
        dir.Write("game.nut", std::string(DrivingProject) + "function Drive(s) { " + row.drive + " }\n");
        dir.Write("scenes.nut", SelfUnloadingCallbacks);
        dir.Write("self.zms", "<ZML=1.0>\n<Scene=<Items=<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=>>>>"
                              "<ScriptUnit=<Script=\"scenes.nut\"><Class=\"Self\">>>\n");
        const TavrinRun run = RunHeadless(dir, {"game.zgp", "-P", "-Ds", "g_where", row.where});
        EXPECT_EQ(run.exitCode, 0) << run.Text();
        const std::vector<std::string> lines = {"instantiated", std::string(row.where) + ", still listed true",
                                                "driven", "unloaded, valid false", "frame 4"};
        EXPECT_EQ(run.ScriptLines(), lines) << run.Text();
        EXPECT_EQ(run.Count("Cannot unload scene 'self.zms' while it is being updated."), 1) << run.Text();
        EXPECT_FALSE(run.Has("VM runtime error")) << run.Text();
    }
}

} // namespace

namespace {

// A scene with a camera, so that its script is updated, run by its own file.
void WriteScene(const TempDir& dir, const std::string& file, const std::string& script, const std::string& className)
{
    dir.Write(file, "<ZML=1.0>\n<Scene=<Items=<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=>>>>"
                    "<ScriptUnit=<Script=\"" + script + "\"><Class=\"" + className + "\">>>\n");
}

// The interface of a second scene, drawn by this scene's script every frame.
// Its cursor stands still in a headless run: a window scaled to cover the
// whole screen is under it, and the first frame after the layout brings the
// enter events. The handler (on g_on, "widget" or "window") deletes g_kind.
const char* const InterfaceScript = R"(
function Build() {
    ::other <- ProjectNewScene(g_project);
    local ui = SceneGetUI(::other);
    UISetCursor(ui, "ui/ui_check_true.tga");
    ::window <- UIAddWindow(ui, 1, -2000.0, -2000.0, 64.0, 64.0);
    WindowSetScale(::window, 100.0, 100.0);
    ::aside <- UIAddWindow(ui, 2, 5000.0, 5000.0, 64.0, 64.0);
    local root = UIAddHorizontalSizerWidget(ui, 3);
    ::widget <- UIAddSpacerWidget(ui, 4);
    SizerAddWidget(root, ::widget);
    WindowSetBaseWidget(::window, root);
    local handler = function(e, t) {
        print("enter " + g_on);
        Delete(SceneGetUI(::other));
        print("handler done");
    };
    if (g_on == "widget")
        WidgetSetEventHandler(::widget, EventMouseEnter, handler);
    else
        WindowSetEventHandler(::window, EventMouseEnter, handler);
}
function Delete(ui) {
    if (g_kind == "widget")
        WindowSetBaseWidget(::window, UIAddSpacerWidget(ui, 5));
    else if (g_kind == "window")
        UIDeleteWindow(ui, ::window);
    else if (g_kind == "another window")
        UIDeleteWindow(ui, ::aside);
    else if (g_kind == "content")
        SceneDeleteContent(::other);
    else if (g_kind == "interface")
        ::other = null;
}
class Driver {
    frame = 0;
    function OnSetup(s) { Build(); }
    function OnUpdate(s) {
        frame++;
        if (::other != null)
            UIRender(SceneGetUI(::other));
        if (frame == 4) {
            print("frame 4, interface kept " + (::other != null));
            SceneEnd(s);
        }
    }
}
)";

// An interface handler may delete its own widget or window, another window,
// the whole content or the interface itself (its scene collected): the
// interface goes on with what is left, or stops at once.
TEST(CallbackDeletionRun, InterfaceHandlersDeletingWhatTheMouseStepWorksOn)
{
    for (const char* on : {"widget", "window"}) {
        for (const char* kind : {"widget", "window", "another window", "content", "interface"}) {
            SCOPED_TRACE(std::string("handler on the ") + on + " deletes the " + kind);
            TempDir dir;
            dir.Write("interface.nut", InterfaceScript);
            WriteScene(dir, "driver.zms", "interface.nut", "Driver");
            const TavrinRun run = RunHeadless(dir, {"driver.zms", "-Ds", "g_on", on, "-Ds", "g_kind", kind});
            EXPECT_EQ(run.exitCode, 0) << run.Text();
            const std::string kept = std::string(kind) == "interface" ? "false" : "true";
            EXPECT_EQ(run.ScriptLines(), (std::vector<std::string>{std::string("enter ") + on, "handler done",
                                                                     "frame 4, interface kept " + kept}))
                << run.Text();
            EXPECT_FALSE(run.Has("VM runtime error")) << run.Text();
        }
    }
}

// A callback that calls back into its own scene without end is refused by the
// VM's nesting bound: the refusal is reported as a runtime error, with its
// reason naming the callback refused and the script call stack, and the run
// ends normally.
TEST(CallbackDeletionRun, RefusedNestedCallSaysWhy)
{
    TempDir dir;
    dir.Write("loop.nut", "class Loop {\n"
                          "    function OnUpdate(s) {\n"
                          "        SceneEnd(s);\n"
                          "        SceneUpdate(s);\n"
                          "    }\n"
                          "}\n");
    WriteScene(dir, "loop.zms", "loop.nut", "Loop");
    const TavrinRun run = RunHeadless(dir, {"loop.zms"});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_EQ(run.Count("Function call failed."), 1) << run.Text();
    EXPECT_EQ(run.Count("[|] VM runtime error, execution stopped."), 1) << run.Text();
    EXPECT_EQ(run.Count("[|]     Error: Native stack overflow"), 1) << run.Text();
    EXPECT_TRUE(run.Has("[|]     Error: Native stack overflow (calling 'OnUpdate' with 1 argument)")) << run.Text();
    EXPECT_TRUE(run.Has("[|]     -> In function OnUpdate() ('loop.nut', Line 4).")) << run.Text();
    EXPECT_TRUE(run.Has(" levels not shown)")) << run.Text();
}

} // namespace
