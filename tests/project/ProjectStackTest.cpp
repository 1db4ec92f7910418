/*
 * Tests of the project's scene stack, driven the way a game script drives it. The fixture writes a
 * project that declares three 2D scenes and a game script, then opens it and runs its setup; the
 * script's OnSetup instantiates the hud into the front layer and the menu into the back layer.
 * Each test calls root script functions through Call, runs frames through Frame, and compares the
 * lines the scripts printed and the renderer's clear string against the expected ones. The log and
 * the renderer's clears are shared by every step, so a test clears them before any step whose
 * output it checks.
 */
#include "ProjectTestSupport.h"

#include "script/SqSafePtr.h"
#include "script/zScriptMaster.h"

#include <squirrel.h>

#include <algorithm>

namespace {

// The project script keeps its instances in root slots so that the test can
// drive the stack through root functions, as a game script would.
const char* const ProjectScript = R"(
class Game {
    function OnSetup(p) {
        print("OnSetup");
        ::g_hud <- ProjectInstantiateScene(g_project, "hud.zml", ProjectInstantiateLayerFront);
        ::g_menu <- ProjectInstantiateScene(g_project, "menu.zml", ProjectInstantiateLayerBack);
        print("types " + ProjectSceneGetType(g_hud) + " " + ProjectSceneGetType(g_menu));
    }
    function OnUpdate(p) { print("OnUpdate"); }
    function OnRender(p) { print("OnRender"); }
    function OnRenderScene(p, scene, layer) {
        print("OnRenderScene " + ProjectSceneGetScriptInstance(scene).name);
        if (::g_hook != null) {
            local hook = ::g_hook;
            ::g_hook = null;
            hook(scene);
        }
    }
    function OnActivateScene(p, scene, state) {
        print("OnActivateScene " + ProjectSceneGetScriptInstance(scene).name + " " + state);
    }
    function OnClose(p) { print("OnClose"); }
}
function Reorder() {
    ProjectLayerMoveToFront(g_project, ProjectGetSceneLayerList(g_project, g_menu)[0]);
}
function HideHud() {
    ProjectSceneActivate(g_project, g_hud, false);
    print("hud active " + ProjectSceneIsActive(g_project, g_hud) + ", menu active " + ProjectIsSceneActive(g_project, g_menu));
}
function Edges() {
    print("mode 3 valid " + ObjectIsValid(ProjectAddLayer(g_project, g_menu, 3)));
    ProjectAddLayer(g_project, g_menu, 1);
    print("menu layers " + ProjectGetSceneLayerList(g_project, g_menu).len());
    local again = ProjectInstantiateScene(g_project, "menu.zml", ProjectInstantiateLayerFront);
    print("same instance " + ObjectIsSame(again, g_menu) + ", menu layers " + ProjectGetSceneLayerList(g_project, g_menu).len());
    print("undeclared valid " + ObjectIsValid(ProjectInstantiateScene(g_project, "nope.zml", 1)));
    local hudLayer = ProjectGetSceneLayerList(g_project, g_hud)[0];
    ProjectUnloadScene(g_project, g_hud);
    ProjectLayerMoveToFront(g_project, hudLayer);
    print("hud valid " + ObjectIsValid(g_hud));
}
g_hook <- null;
function UnloadOwn() { ::g_hook = function(scene) { ProjectUnloadScene(g_project, scene); }; }
function UnloadFront() { ::g_hook = function(scene) { ProjectUnloadScene(g_project, g_hud); }; }
function UnloadAll() {
    ::g_hook = function(scene) {
        ProjectUnloadScene(g_project, g_hud);
        ProjectUnloadScene(g_project, g_menu);
    };
}
function Quit() { ProjectEnd(g_project); }
function Scratch() {
    local scene = ProjectNewScene(g_project);
    print("scratch valid " + ObjectIsValid(scene));
    scene = null;
    collectgarbage();
}
function WrongKind() { ProjectEnd(g_engine); print("not reached"); }
)";

// Each scene class prints its own name with each callback, so the log shows the order in which the
// stack reaches the layers; Meddler's OnUpdate tries to instantiate the hud from inside the
// stack's update.
const char* const LayerScript = R"(
class Layer {
    function OnSetup(s) { print(name + " OnSetup"); }
    function OnReset(s) { print(name + " OnReset"); }
    function OnUpdate(s) { print(name + " OnUpdate"); }
}
class Hud extends Layer { name = "hud"; }
class Menu extends Layer { name = "menu"; }
class Meddler extends Layer {
    name = "meddler";
    function OnUpdate(s) { ProjectInstantiateScene(g_project, "hud.zml", 1); }
}
)";

// All three scene files share layers.nut. Only hud and menu are instantiated by OnSetup; meddler
// stays a declaration until a test instantiates it.
class ProjectStack : public ProjectFixture {
protected:
    void SetUp() override
    {
        // The base setup runs before any file is written into dir.
        ProjectFixture::SetUp();
        dir.Write("game.nut", ProjectScript);
        dir.Write("layers.nut", LayerScript);
        Write2DScene("hud.zml", "layers.nut", "Hud");
        Write2DScene("menu.zml", "layers.nut", "Menu");
        Write2DScene("meddler.zml", "layers.nut", "Meddler");
        // The project file declares each scene's URI and type, and names the script unit whose
        // Game class receives the project callbacks that ProjectScript defines.
        dir.Write("game.zgp", "<ZML=1.0>\n<Environment=<Name=\"Stack\">"
                              "<Scenes=<Scene=<URI=\"hud.zml\"><Type=\"2d\">><Scene=<URI=\"menu.zml\"><Type=\"2d\">>"
                              "<Scene=<URI=\"meddler.zml\"><Type=\"2d\">>>"
                              "<ScriptUnit=<Script=\"game.nut\"><Class=\"Game\">>>\n");
        ASSERT_TRUE(project->LoadFromFile("game.zgp"));
        ASSERT_TRUE(project->Open(true));
        // Setup runs Game.OnSetup, so the instantiations and the lines they print happen here;
        // they stay in the log for the first test to read.
        ASSERT_TRUE(project->Setup());
    }

    // An ASSERT inside this void helper returns only from the helper, so a missing function fails
    // the test but lets the calling test body go on.
    void Call(const char* function)
    {
        zScriptMaster& master = project->GetMaster();
        // SetupFunctionCall looks the function up by name in the master's machine; DoFunctionCall
        // then runs it.
        ASSERT_TRUE(master.SetupFunctionCall(function)) << function;
        master.DoFunctionCall(0);
    }

    // One frame as the main loop runs it; returns the script lines it printed.
    std::vector<std::string> Frame()
    {
        // Call never clears the log, so only Frame discards earlier lines and clears.
        log.lines.clear();
        renderer->clears.clear();
        project->Evaluate(63);
        // The scene scripts' OnUpdate lines come out during Render, each right after the project's
        // OnRenderScene for that layer, not during Evaluate.
        project->Render(0);
        return ScriptLines();
    }
};

TEST_F(ProjectStack, SetupInstantiatesAndDrawsLayersFromBackToFront)
{
    // Each instantiated scene runs its OnSetup then its OnReset at once, in the order OnSetup
    // instantiates them, before the project script goes on to print the types.
    EXPECT_EQ(ScriptLines(), (std::vector<std::string>{"OnSetup", "hud OnSetup", "hud OnReset", "menu OnSetup",
                                                       "menu OnReset", "types 1 1"}));
    // The menu sits in the back layer, so it is drawn first even though it was instantiated
    // second.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"OnUpdate", "OnRender", "OnRenderScene menu", "menu OnUpdate",
                                                 "OnRenderScene hud", "hud OnUpdate"}));
    // There is one letter per drawn layer: C for the back one, D for each later one, which a later
    // comment in this file ties to a clear of depth only.
    EXPECT_EQ(renderer->clears, "CD");
    EXPECT_EQ(project->CountActiveInstances(), 2);
}

TEST_F(ProjectStack, ScriptsReorderAndDeactivateLayers)
{
    // Reorder moves the menu's first layer to the front, which reverses the draw order.
    Call("Reorder");
    EXPECT_EQ(Frame(), (std::vector<std::string>{"OnUpdate", "OnRender", "OnRenderScene hud", "hud OnUpdate",
                                                 "OnRenderScene menu", "menu OnUpdate"}));
    log.lines.clear();
    // Deactivating runs OnActivateScene with false at once, before HideHud's own print.
    Call("HideHud");
    EXPECT_EQ(ScriptLines(),
              (std::vector<std::string>{"OnActivateScene hud false", "hud active false, menu active true"}));
    // The inactive hud is skipped entirely while drawing, so only one layer is drawn and only one
    // clear is made.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"OnUpdate", "OnRender", "OnRenderScene menu", "menu OnUpdate"}));
    EXPECT_EQ(renderer->clears, "C");
    // Inactive, but still in its layer.
    EXPECT_EQ(project->GetLayers().GetCount(), 2);
}

TEST_F(ProjectStack, LayerEdgesAndUnloading)
{
    log.lines.clear();
    // Edges checks, in order, that layer mode 3 gives an invalid handle, that mode 1 adds a second
    // menu layer, that a second instantiation returns the existing menu and adds no layer, that an
    // undeclared URI is refused, and that moving an unloaded scene's layer fails while
    // invalidating its handle.
    Call("Edges");
    EXPECT_EQ(ScriptLines(), (std::vector<std::string>{"mode 3 valid false", "menu layers 2",
                                                       "same instance true, menu layers 2", "undeclared valid false",
                                                       "hud valid false"}));
    // Both refusals are only logged; the script keeps running past them.
    EXPECT_TRUE(log.Contains("Scene 'nope.zml' does not exist in project."));
    EXPECT_TRUE(log.Contains("Failed to locate layer in project."));
    EXPECT_EQ(project->FindInstance("hud.zml"), nullptr);
    // The declaration stays; the menu shows twice, the second time over depth only.
    EXPECT_NE(project->FindScene("hud.zml"), nullptr);
    // The menu now owns two layers, so it is drawn and updated twice in one frame.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"OnUpdate", "OnRender", "OnRenderScene menu", "menu OnUpdate",
                                                 "OnRenderScene menu", "menu OnUpdate"}));
    EXPECT_EQ(renderer->clears, "CD");
}

// The project's "OnRenderScene", called for the back layer (menu), unloads
// scenes: the drawing goes on over the layers still alive.
TEST_F(ProjectStack, LayerCallbackMayUnloadAnyLayer)
{
    // Each row holds the root function that arms the one-shot hook run from the menu's
    // OnRenderScene, the lines the next frame prints, and how many layers remain afterwards.
    const struct {
        const char* hook;
        std::vector<std::string> frame;
        int32_t layersLeft;
    } cases[] = {
        {"UnloadOwn", {"OnUpdate", "OnRender", "OnRenderScene menu", "OnRenderScene hud", "hud OnUpdate"}, 1},
        {"UnloadFront", {"OnUpdate", "OnRender", "OnRenderScene menu", "menu OnUpdate"}, 1},
        {"UnloadAll", {"OnUpdate", "OnRender", "OnRenderScene menu"}, 0},
    };
    // With UnloadOwn the menu removes itself before its own update, so only the hud is still
    // updated. With UnloadFront the hud goes before it is reached. With UnloadAll nothing is left
    // to draw after the menu's callback.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.hook);
        // Rebuilding the fixture gives each row the stack that SetUp makes; the fixture's own
        // TearDown still runs once more after the test.
        TearDown();
        SetUp();
        Call(row.hook);
        EXPECT_EQ(Frame(), row.frame);
        EXPECT_EQ(project->GetLayers().GetCount(), row.layersLeft);
        // A further frame runs over the reduced stack, and its lines are not compared.
        Frame();
    }
}

TEST_F(ProjectStack, SceneScriptsCannotChangeTheStackWhileItIsDrawn)
{
    // The meddler's OnUpdate will call for a new hud instance during this frame; the hud is
    // unloaded first so that a call that went through would show.
    ASSERT_NE(project->Instantiate(project->FindScene("meddler.zml"), 1), nullptr);
    project->Unload(project->FindInstance("hud.zml"));
    Frame();
    EXPECT_TRUE(log.Contains(
        "Cannot call 'zProject::Instantiate' while rendering or evaluating the project scene stack."));
    // The hud is still absent, so the instantiation attempted during the frame was refused, as the
    // logged message states.
    EXPECT_EQ(project->FindInstance("hud.zml"), nullptr);
}

TEST_F(ProjectStack, RemovingAnInstantiatedDeclarationIsRefused)
{
    // The declaration cannot be removed while an instance still points to it.
    EXPECT_FALSE(project->RemoveScene("hud.zml"));
    EXPECT_TRUE(log.Contains("Scene 'hud.zml' is instantiated, unload it first."));
    ASSERT_NE(project->FindInstance("hud.zml"), nullptr);
    EXPECT_EQ(project->FindInstance("hud.zml")->declaration, project->FindScene("hud.zml"));
    project->Unload(project->FindInstance("hud.zml"));
    // Once its only instance is unloaded, the same removal succeeds.
    EXPECT_TRUE(project->RemoveScene("hud.zml"));
}

TEST_F(ProjectStack, QuitRequestHoldsUntilClose)
{
    EXPECT_FALSE(project->IsQuitRequested());
    // ProjectEnd only raises the quit flag; nothing is torn down until Close.
    Call("Quit");
    EXPECT_TRUE(project->IsQuitRequested());
    log.lines.clear();
    // Close runs OnClose, drops every instance and declaration, releases the script machine and
    // clears the quit flag.
    ASSERT_TRUE(project->Close(true));
    EXPECT_FALSE(project->IsQuitRequested());
    EXPECT_EQ(ScriptLines(), (std::vector<std::string>{"OnClose"}));
    EXPECT_EQ(project->GetInstances().GetCount(), 0);
    EXPECT_EQ(project->GetDeclarations().GetCount(), 0);
    EXPECT_EQ(project->GetMaster().GetVM(), nullptr);
    // A second close finds nothing left to do.
    log.lines.clear();
    // The machine is gone, so the second close runs no callback and prints nothing.
    EXPECT_TRUE(project->Close(true));
    EXPECT_TRUE(ScriptLines().empty());
}

// Scenes made by a script, dropped by their own scripts from inside a call
// into them that the caller makes without holding the owning handle.
const char* const CollectedScript = R"(
g_how <- "";
function Build(how) {
    g_how = how;
    ::other <- ProjectNewScene(g_project);
    SceneFromFile(::other, "other.zms");
    SceneSetup(::other);
    ::crate <- SceneFindItem(::other, "crate");
}
function Drop(where) {
    ::other = null;
    ::crate = null;
    collectgarbage();
    print(where + " dropped the scene");
}
class Other {
    function OnUpdate(s) { if (g_how == "scene update") Drop("scene OnUpdate"); }
    function OnRenderDone(s) { if (g_how == "render") Drop("scene OnRenderDone"); }
    function OnDelete(s) { print("scene OnDelete"); }
}
class Crate {
    function OnActivate(i, on) { if (g_how == "activate") Drop("item OnActivate"); }
    function OnUpdate(i) { if (g_how == "item update") Drop("item OnUpdate"); }
}
function ActivateItem() { Build("activate"); ItemActivate(::crate, false); print("returned"); }
function ActivateGroup() { Build("activate"); GroupActivate(SceneFindGroup(::other, "crates"), false); print("returned"); }
function UpdateFromItem() { Build("item update"); SceneUpdate(ItemGetScene(::crate)); print("returned"); }
function UpdateScene() { Build("scene update"); SceneUpdate(ItemGetScene(::crate)); print("returned"); }
function RenderScene() { Build("render"); SceneRenderToQueue(ItemGetScene(::crate)); print("returned"); }
)";

// A scene made by a script belongs to its handle and goes with it; dropped
// from inside a call into its own scripts, it goes when that call ends.
TEST_F(ProjectStack, NewSceneIsOwnedByItsHandle)
{
    dir.Write("collected.nut", CollectedScript);
    // The scene file has two camera items, the second of which (crate, UId 1) has the Crate
    // script, a group crates holding item 1, and the Other script for the scene itself.
    dir.Write("other.zms", "<ZML=1.0>\n<Scene=<Items=<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=>>>"
                           "<MCamera=<MItem=<Id=\"crate\"><UId=1><Active>"
                           "<ScriptUnit=<Script=\"collected.nut\"><Class=\"Crate\">>><Camera=<Item=>>>>"
                           "<Groups=<Group=<Id=\"crates\"><Item=1>>>"
                           "<ScriptUnit=<Script=\"collected.nut\"><Class=\"Other\">>>\n");
    // Running collected.nut in the master machine defines Build, Drop and the two classes as root
    // entries that the scene's script units and Call resolve.
    ASSERT_TRUE(project->GetMaster().AddScript("collected.nut"));
    // Dropping from inside a callback prints first; the scene's OnDelete follows only once that
    // callback has returned, and still before the caller prints returned.
    const auto inside = [](const char* where) {
        return std::vector<std::string>{std::string(where) + " dropped the scene", "scene OnDelete", "returned"};
    };
    // Scratch is the plain case: a scene with no scripts is collected as soon as its only handle
    // goes, with no OnDelete line.
    const struct {
        const char* function;
        std::vector<std::string> lines;
    } cases[] = {
        {"Scratch", {"scratch valid true"}},
        {"ActivateItem", inside("item OnActivate")},
        {"ActivateGroup", inside("item OnActivate")},
        {"UpdateFromItem", inside("item OnUpdate")},
        {"UpdateScene", inside("scene OnUpdate")},
        {"RenderScene", inside("scene OnRenderDone")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.function);
        log.lines.clear();
        Call(row.function);
        EXPECT_EQ(ScriptLines(), row.lines);
        EXPECT_TRUE(log.Contains("[|] New scene!"));
        // Every row must log the collection of the scene, with no missing deleter and no runtime
        // error.
        EXPECT_TRUE(log.Contains("[|] Garbage collected: Scene."));
        EXPECT_FALSE(log.Contains("No deleter installed"));
        EXPECT_FALSE(log.Contains("VM runtime error"));
    }
}

TEST_F(ProjectStack, HandleOfTheWrongKindSuspendsTheMachine)
{
    log.lines.clear();
    // ProjectEnd checks its handle's kind; given the engine handle it logs the expected and actual
    // kinds and suspends the machine instead of raising the quit flag.
    Call("WrongKind");
    EXPECT_EQ(sq_getvmstate(project->GetMaster().GetVM()), SQ_VMSTATE_SUSPENDED);
    EXPECT_FALSE(project->IsQuitRequested());
    EXPECT_TRUE(log.Contains("Expected 'Project' (4), got 'Engine' (2)."));
}

TEST_F(ProjectStack, ScriptGlobalsOfTheProject)
{
    // The script runs when it is added, and prints once.
    dir.Write("globals.nut", "print(\"context \" + g_context_project + \" size \" + g_width + \"x\" + g_height"
                             " + \" dt \" + g_dt_frame + \" kinds \" + ObjectIsValid(g_engine) + ObjectIsValid(g_project)"
                             " + ObjectIsValid(g_render) + ObjectIsValid(g_mixer));\n");
    log.lines.clear();
    ASSERT_TRUE(project->GetMaster().AddScript("globals.nut"));
    ASSERT_EQ(ScriptLines().size(), 1u);
    // rfind with position 0 tests for a prefix: the sizes are not compared, only the context flag,
    // then dt (one sixtieth of a second) and the validity of all four handles.
    EXPECT_EQ(ScriptLines()[0].rfind("context true size ", 0), 0u) << ScriptLines()[0];
    EXPECT_NE(ScriptLines()[0].find("dt 0.0166667 kinds truetruetruetrue"), std::string::npos) << ScriptLines()[0];
}

} // namespace

#include "manager/scene/zScene.h"
#include "ui/zScene2D.h"

namespace {

TEST_F(ProjectStack, RegisteredScenesMustMatchTheirDeclaration)
{
    // Both declarations are made first, so the mismatched registrations below fail on their type
    // rather than on an unknown declaration.
    zProjectSceneDecl* flat = project->NewScene("flat.zml", zProjectSceneDecl::Scene2D);
    zProjectSceneDecl* deep = project->NewScene("deep.zms", zProjectSceneDecl::Scene3D);
    // The scenes are made with new; only a registration that succeeds hands them to the project.
    auto* scene2D = new zScene2D(&core, &project->GetMaster());
    auto* scene3D = new zScene(&core, &project->GetMaster());
    log.lines.clear();
    EXPECT_FALSE(project->RegisterInstance(deep, scene2D));
    EXPECT_TRUE(log.Contains("Instance (2D) does not match project declared scene type, won't register."));
    EXPECT_FALSE(project->RegisterInstance(flat, scene3D));
    EXPECT_TRUE(log.Contains("Instance (3D) does not match project declared scene type, won't register."));
    // A null scene is refused with its own message before any type check.
    EXPECT_FALSE(project->RegisterInstance(flat, static_cast<zScene2D*>(nullptr)));
    EXPECT_TRUE(log.Contains("Invalid instance scene."));

    // The count already includes the hud and the menu from setup.
    const int32_t before = project->CountActiveInstances();
    ASSERT_TRUE(project->RegisterInstance(flat, scene2D));
    ASSERT_TRUE(project->RegisterInstance(deep, scene3D));
    EXPECT_EQ(project->CountActiveInstances(), before + 2);
    ASSERT_NE(project->FindInstanceByScene(scene3D), nullptr);
    EXPECT_EQ(project->FindInstanceByScene(scene3D)->declaration, deep);
    // Looking an instance up by its scene and by its URI gives the same record.
    EXPECT_EQ(project->FindInstanceByScene(scene2D), project->FindInstance("flat.zml"));
    // The project owns them now: unloading frees them.
    project->Unload(project->FindInstanceByScene(scene3D));
    EXPECT_EQ(project->FindInstance("deep.zms"), nullptr);

    // Reset returns the project to its defaults: the default name, no instances and no
    // declarations.
    project->Reset(true);
    EXPECT_STREQ(project->name.Get(), "New Project");
    EXPECT_EQ(project->GetInstances().GetCount(), 0);
    EXPECT_EQ(project->GetDeclarations().GetCount(), 0);
}

// A 3D scene's script runs inside the stack's update: it cannot change the stack.
TEST_F(ProjectStack, ThreeDimensionalScenesAreUpdatedOnlyWhileActive)
{
    // The deep script's OnUpdate tries to unload its own scene through g_deep, which the stack
    // refuses while it is updating.
    dir.Write("deep.nut", "class Deep {\n"
                          "  name = \"deep\";\n"
                          "  function OnUpdate(s) { print(\"deep update\"); ProjectUnloadScene(g_project, ::g_deep); }\n"
                          "  function OnRenderDone(s) { print(\"deep drawn\"); }\n"
                          "  function OnRenderUI(s) { print(\"deep ui\"); }\n"
                          "}\n");
    dir.Write("deep.zms", "<ZML=1.0>\n<Scene=<Items=<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera>>>"
                          "<ScriptUnit=<Script=\"deep.nut\"><Class=\"Deep\">>>\n");
    ASSERT_NE(project->NewScene("deep.zms", zProjectSceneDecl::Scene3D), nullptr);
    // A 3D declaration gives an instance whose scene3D is set; this one goes into the layer given
    // by mode 2.
    zProjectScene* deep = project->Instantiate(project->FindScene("deep.zms"), 2);
    ASSERT_NE(deep, nullptr);
    ASSERT_NE(deep->scene3D, nullptr);
    // The script has no other handle to this instance, so a safe pointer to it is stored as the
    // root slot g_deep; sq_newslot finds the root table at -3 under the key and the value, and the
    // final pop removes the root table.
    HSQUIRRELVM v = project->GetMaster().GetVM();
    sq_pushroottable(v);
    sq_pushstring(v, "g_deep", -1);
    SqPushSafePtr(v, deep, SqPtrProjectScene);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);

    // Unlike the 2D layers, the 3D scene is updated during Evaluate, right after the project's
    // OnUpdate, and is then drawn at the back.
    const std::vector<std::string> lines = Frame();
    EXPECT_TRUE(log.Contains("Cannot call 'zProject::Unload' while rendering or evaluating the project scene stack."));
    EXPECT_EQ(project->FindInstance("deep.zms"), deep);
    // Updated, drawn at the back with its commit callback, but never its interface callback.
    EXPECT_EQ(lines, (std::vector<std::string>{"OnUpdate", "deep update", "OnRender", "OnRenderScene deep", "deep drawn",
                                               "OnRenderScene menu", "menu OnUpdate", "OnRenderScene hud",
                                               "hud OnUpdate"}));
    // Three layers are drawn, so there are three clears.
    EXPECT_EQ(renderer->clears, "CDD");

    // Deactivated, the deep scene is neither updated nor drawn, yet it keeps its layer, so the
    // count stays three.
    project->ActivateScene(deep, false);
    const std::vector<std::string> quiet = Frame();
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "deep update"), 0);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "deep drawn"), 0);
    EXPECT_EQ(project->GetLayers().GetCount(), 3);
}

} // namespace
