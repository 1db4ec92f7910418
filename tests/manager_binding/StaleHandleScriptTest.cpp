// Handles whose objects are gone, through the engine's VM on a real scene:
// tests/data/script_scene/stale_handles.nut makes handles of every family
// (items and their kinds, motions, windows and widgets, resources and the
// pictures of textures, sounds, script instances) and deletes their objects. A stale handle of the kind a
// function takes does nothing and gives the function's neutral result, the
// same as an empty handle where the function takes one, and the run goes on;
// a stale handle of another kind is refused as any wrong kind is.
#include "SceneScriptFixture.h"

#include "core/geometry/zGeometry.h"
#include "core/material/zMaterial.h"
#include "core/sound/zSound.h"
#include "project/zProject.h"

#include <cctype>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Set by the fixture before the set-up script runs and cleared at tear-down; the native test
// functions below are plain functions with no fixture of their own, so they reach the core only
// through this pointer, and it is valid only between SetUp and TearDown.
Tavrin* testCore = nullptr;

// TestEngine(): pushes a borrowed Engine handle to the fixture's core.
SQInteger TestEngine(HSQUIRRELVM v)
{
    SqPushSafePtr(v, testCore, SqPtrEngine);
    return 1;
}

// TestGeometry(name, material): a geometry in the core's set with one material.
SQInteger TestGeometry(HSQUIRRELVM v)
{
    const SQChar* name = nullptr;
    const SQChar* material = nullptr;
    sq_getstring(v, 2, &name);
    sq_getstring(v, 3, &material);
    // The geometry is made inside the core's set under the given name, so it stays owned by the
    // core and the handle pushed below is borrowed.
    zGeometry* geometry = zGeometry::New(testCore, name);
    geometry->AllocateMaterials(1, true);
    // Index 0 exists because exactly one material was allocated on the line above; naming it lets
    // the script find it again by its string.
    geometry->materials[0]->name = material;
    SqPushSafePtr(v, geometry, SqPtrGeometry);
    return 1;
}

// TestSound(name): a sound made in the core's set under that name, pushed as a borrowed Sound
// handle.
SQInteger TestSound(HSQUIRRELVM v)
{
    const SQChar* name = nullptr;
    sq_getstring(v, 2, &name);
    SqPushSafePtr(v, zSound::New(testCore, name), SqPtrSound);
    return 1;
}

// A handle to a scene, and one to a project, deleted since.
SQInteger TestGoneScene(HSQUIRRELVM v)
{
    zScene* scene = new zScene(testCore, nullptr);
    // The handle is pushed while the scene still exists and the scene is deleted right after, so
    // the script receives a Scene handle whose object is already gone.
    SqPushSafePtr(v, scene, SqPtrScene);
    delete scene;
    return 1;
}

// TestGoneProject(): same as the scene case, giving a Project handle whose object was deleted
// before the call returns.
SQInteger TestGoneProject(HSQUIRRELVM v)
{
    zProject* project = new zProject(testCore);
    SqPushSafePtr(v, project, SqPtrProject);
    delete project;
    return 1;
}

// Registers the test natives, then runs stale_handles.nut, which builds the handle globals the
// cases name ("item", "live_item", "window" and so on) and deletes their objects, so every test
// starts from handles that are already stale.
class StaleHandleFixture : public SceneScriptTest {
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        // Must be set before the natives are registered and before the script runs, because the
        // script calls them during RunFile.
        testCore = &core;
        SqRegisterFunction(v, TestEngine, "TestEngine", "x|t");
        SqRegisterFunction(v, TestGeometry, "TestGeometry", "x|tss");
        SqRegisterFunction(v, TestSound, "TestSound", "x|ts");
        SqRegisterFunction(v, TestGoneScene, "TestGoneScene", "x|t");
        SqRegisterFunction(v, TestGoneProject, "TestGoneProject", "x|t");
        std::string error;
        ASSERT_TRUE(RunFile("stale_handles.nut", &error)) << error;
        // Lines logged by the set-up script are skipped by Complaints, which reads only from this
        // index onward.
        setupLines = log.lines.size();
    }
    void TearDown() override
    {
        // Cleared before the base tear-down destroys the core, so no native can reach a destroyed
        // core through the global.
        testCore = nullptr;
        SceneScriptTest::TearDown();
    }

    bool RunFile(const char* name, std::string* error)
    {
        // Reads the whole file from the scene script folder under TAVRIN_TEST_DATA and hands its
        // text to RunText.
        std::ifstream in(std::string(TAVRIN_TEST_DATA) + "/script_scene/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return RunText(text.str(), error);
    }

    // The error and warning lines logged since set-up.
    std::string Complaints() const
    {
        std::string out;
        for (size_t i = setupLines; i < log.lines.size(); ++i) {
            // rfind with position 0 is a prefix test; a line is kept if it starts with "[!] " or
            // "[*] " (error or warning), or if it holds a call stack header anywhere.
            if (log.lines[i].rfind("[!] ", 0) == 0 || log.lines[i].rfind("[*] ", 0) == 0 ||
                log.lines[i].find("Script call stack") != std::string::npos)
                out += log.lines[i];
        }
        return out;
    }

    size_t setupLines = 0;
};

// One case: a call template, the stale handle to put in it, and the result and log it must give.
struct StaleCase {
    const char* name;
    // A script expression over a handle named H.
    const char* call;
    // The global holding the stale handle, and the kind of that handle.
    const char* handle;
    const char* kind;
    // The text Eval returns for S(call), compared exactly.
    const char* result;
    // A line the function logs for an empty handle, and so for a stale one;
    // empty where it logs nothing.
    const char* log = "";
    // The function ends the run on an empty handle of its kind (it takes none);
    // only the stale handle is tried.
    bool refusesEmpty = false;
};

// Lets gtest print a case by its name rather than as raw struct bytes.
void PrintTo(const StaleCase& c, std::ostream* out)
{
    *out << c.name;
}

class StaleHandle : public StaleHandleFixture, public ::testing::WithParamInterface<StaleCase> {
protected:
    std::string Try(const std::string& handle)
    {
        // Only a whole-word H is replaced: for H = item, "ItemSetPosition(H, Vector(1.0, 2.0,
        // 3.0))" becomes "ItemSetPosition(item, Vector(1.0, 2.0, 3.0))", while the H inside a
        // longer word is left alone.
        const std::string call = std::regex_replace(GetParam().call, std::regex("\\bH\\b"), handle);
        const std::string result = Eval("S(" + call + ")");
        // A suspended VM means the native ended the run, which a stale handle of the right kind
        // must never do; the result is still returned so the comparison reports too.
        EXPECT_NE(SQ_VMSTATE_SUSPENDED, sq_getvmstate(v)) << call << " ended the run";
        return result;
    }
};

TEST_P(StaleHandle, DoesNothingAndGivesTheNeutralResult)
{
    const StaleCase& c = GetParam();
    // Guards the premise: if the set-up script left the object alive, every later check would test
    // a live handle instead.
    ASSERT_TRUE(Eval(std::string("ObjectIsValid(") + c.handle + ")") == "false") << c.handle << " is not stale";
    std::vector<std::string> handles = {c.handle};
    // Functions that end the run on an empty handle (refusesEmpty) are tried with the stale handle
    // only; the others are also tried with an empty handle of the same kind, which must behave
    // identically.
    if (!c.refusesEmpty)
        handles.push_back(std::string("TestNullHandle(") + c.kind + ")");
    for (const std::string& handle : handles) {
        SCOPED_TRACE(handle);
        // Moved forward for each handle, so a complaint logged by the stale try is not counted
        // again against the empty try.
        setupLines = log.lines.size();
        EXPECT_EQ(c.result, Try(handle));
        const std::string complaints = Complaints();
        // With no expected log the call must stay silent; otherwise exactly one "[!] " line must
        // appear, after each " (file:line)" location is stripped, e.g. "[!] CameraSetFov Item is
        // NULL. (stale_handles.nut:12)\n" becomes "[!] CameraSetFov Item is NULL.\n".
        if (*c.log == '\0')
            EXPECT_EQ("", complaints);
        else
            EXPECT_EQ(std::string("[!] ") + c.log + "\n", std::regex_replace(complaints, std::regex(R"( \([^ ()]+:[0-9]+\))"), ""));
    }
}

// The handle column is either a global left by the set-up script or an expression such as
// TestGoneScene(), which is evaluated again each time it is substituted and so yields a new stale
// handle on every use.
const StaleCase kStaleCases[] = {
    // Items and their kinds.
    {"ItemGetType", "ItemGetType(H)", "item", "EngineTypeItem", "0"},
    {"ItemGetName", "ItemGetName(H)", "item", "EngineTypeItem", "0x0: Item pointer is null."},
    {"ItemGetPosition", "ItemGetPosition(H)", "item", "EngineTypeItem", "-1,-1,-1"},
    {"ItemSetPosition", "ItemSetPosition(H, Vector(1.0, 2.0, 3.0))", "item", "EngineTypeItem", "-"},
    {"ItemCompare", "ItemCompare(H, live_item)", "item", "EngineTypeItem", "false"},
    {"ItemDerivedCastToItem", "ItemDerivedCastToItem(H)", "light", "EngineTypeLight", "handle empty"},
    {"ItemCastToLight", "ItemCastToLight(H)", "item", "EngineTypeItem", "handle empty", "", true},
    {"ItemCastToCamera", "ItemCastToCamera(H)", "item", "EngineTypeItem", "handle empty", "", true},
    {"ItemSetPhysicPosition", "ItemSetPhysicPosition(H, Vector(1.0, 2.0, 3.0))", "item", "EngineTypeItem", "-"},
    {"ItemApplyLinearForce", "ItemApplyLinearForce(H, Vector(1.0, 2.0, 3.0))", "item", "EngineTypeItem", "-"},
    {"ItemSetLink", "ItemSetLink(live_item, H)", "item", "EngineTypeItem", "-"},
    {"LightGetItem", "LightGetItem(H)", "light", "EngineTypeLight", "handle empty"},
    {"LightSetDiffuseIntensity", "LightSetDiffuseIntensity(H, 0.5)", "light", "EngineTypeLight", "-"},
    {"CameraGetFov", "CameraGetFov(H)", "camera", "EngineTypeCamera", "-1"},
    {"CameraSetFov", "CameraSetFov(H, 1.0)", "camera", "EngineTypeCamera", "-", "CameraSetFov Item is NULL."},
    {"ObjectGetGeometry", "ObjectGetGeometry(H)", "object", "EngineTypeObject", "handle empty"},
    {"ObjectStopAllSkinMotion", "ObjectStopAllSkinMotion(H)", "object", "EngineTypeObject", "-"},
    // Motions.
    {"MotionGetName", "MotionGetName(H)", "motion", "EngineTypeMotion", "Null Motion Object"},
    {"MotionGetLength", "MotionGetLength(H)", "motion", "EngineTypeMotion", "0"},
    {"ItemMotionSlotSet", "ItemMotionSlotSet(live_item, 0, H, 0.0, 1.0, 0.0, 1.0)", "motion", "EngineTypeMotion",
     "-"},
    // Windows and widgets: the window deleted with its tree.
    {"WindowShow", "WindowShow(H, true)", "window", "EngineTypeWindow", "-"},
    {"WindowGetRect", "WindowGetRect(H)", "window", "EngineTypeWindow", "-1,-1,-1,-1"},
    {"WindowGetTitle", "WindowGetTitle(H)", "window", "EngineTypeWindow", "NoTitle"},
    {"UIDeleteWindow", "UIDeleteWindow(ui, H)", "window", "EngineTypeWindow", "-"},
    {"WindowSetBaseWidget", "WindowSetBaseWidget(live_window, H)", "sizer", "EngineTypeBaseSizer", "-", "", true},
    {"WidgetSetHidden", "WidgetSetHidden(H, true)", "root", "EngineTypeWidget", "-", "", true},
    {"WidgetIsHidden", "WidgetIsHidden(H)", "root", "EngineTypeWidget", "false", "", true},
    {"WidgetGetRect", "WidgetGetRect(H)", "text", "EngineTypeTextWidget", "-1,-1,-1,-1", "", true},
    {"WidgetSetHAlign", "WidgetSetHAlign(H, 1)", "check", "EngineTypeCheckWidget", "-", "", true},
    {"WidgetSetVAlign", "WidgetSetVAlign(H, 1)", "check", "EngineTypeCheckWidget", "-", "", true},
    {"WidgetSetSensitive", "WidgetSetSensitive(H, false)", "sizer", "EngineTypeBaseSizer", "-", "", true},
    {"WidgetSetFormattingSize", "WidgetSetFormattingSize(H, 1.0, 2.0)", "container", "EngineTypeContainerWidget", "-",
     "", true},
    {"WidgetSetEventHandler", "WidgetSetEventHandler(H, EventMouseEnter, function(w) {})", "text",
     "EngineTypeTextWidget", "-", "", true},
    {"WidgetSetEventHandlerWithContext", "WidgetSetEventHandlerWithContext(H, EventMouseEnter, {}, function(w) {})",
     "text", "EngineTypeTextWidget", "-", "", true},
    {"CastToWidget", "CastToWidget(H)", "check", "EngineTypeCheckWidget", "handle empty", "", true},
    {"SizerAddWidget", "SizerAddWidget(live_sizer, H)", "text", "EngineTypeTextWidget", "handle empty", "", true},
    {"SizerAddWidget into a stale sizer", "SizerAddWidget(H, UIAddSpacerWidget(ui, 20))", "sizer",
     "EngineTypeBaseSizer", "handle empty"},
    {"ContainerAddWidget", "ContainerAddWidget(live_container, H, 0.0, 0.0, 10.0, 10.0)", "check",
     "EngineTypeCheckWidget", "handle empty", "", true},
    {"ContainerWidgetSetPosition", "ContainerWidgetSetPosition(live_container, H, 1.0, 1.0)", "text",
     "EngineTypeTextWidget", "-", "", true},
    {"ContainerAddWidget to a stale container",
     "ContainerAddWidget(H, UIAddSpacerWidget(ui, 21), 0.0, 0.0, 10.0, 10.0)", "container",
     "EngineTypeContainerWidget", "handle empty"},
    {"WidgetToText", "WidgetToText(H)", "root", "EngineTypeWidget", "handle empty"},
    {"TextSetText", "TextSetText(H, \"more\")", "text", "EngineTypeTextWidget", "-"},
    {"CheckWidgetGetState", "CheckWidgetGetState(H)", "check", "EngineTypeCheckWidget", "false"},
    {"CheckWidgetSetState", "CheckWidgetSetState(H, false)", "check", "EngineTypeCheckWidget", "-"},
    // Resources.
    {"TextureGetPicture", "TextureGetPicture(H)", "texture", "EngineTypeTexture", "handle empty"},
    {"TextureUpdate", "TextureUpdate(H)", "texture", "EngineTypeTexture", "-"},
    {"EngineDeleteTexture", "EngineDeleteTexture(engine, H)", "texture", "EngineTypeTexture", "-"},
    {"GeometryGetName", "GeometryGetName(H)", "geometry", "EngineTypeGeometry", "INVALID GEOMETRY POINTER"},
    {"GeometryGetMaterialFromIndex", "GeometryGetMaterialFromIndex(H, 0)", "geometry", "EngineTypeGeometry",
     "handle empty"},
    {"ObjectSetGeometry", "ObjectSetGeometry(ItemCastToObject(live_item), H)", "geometry", "EngineTypeGeometry", "-"},
    {"MaterialGetName", "MaterialGetName(H)", "material", "EngineTypeMaterial", "NULL_Material"},
    {"MaterialSetDiffuse", "MaterialSetDiffuse(H, Vector(1.0, 0.0, 0.0, 1.0))", "material", "EngineTypeMaterial",
     "-"},
    // Pictures that are members of their textures: of one deleted on its own,
    // of all deleted at once, of a collected set's, of a deleted window's cache.
    {"PictureGetRect of a deleted texture", "PictureGetRect(H)", "lone_picture", "EngineTypePicture", "0,0,0,0"},
    {"PictureFill of a texture of all deleted", "PictureFill(H, Vector(1.0, 0.0, 0.0, 1.0))", "texture_picture",
     "EngineTypePicture", "-"},
    {"PictureGetPixel of a collected set's texture", "PictureGetPixel(H, 1.0, 1.0)", "set_picture",
     "EngineTypePicture", "0,0,0"},
    {"PictureBlit from a deleted window's cache", "PictureBlit(H, live_picture, 0)", "window_picture",
     "EngineTypePicture", "-"},
    // Sounds.
    {"SoundGetDuration", "SoundGetDuration(H)", "sound", "EngineTypeSound", "0"},
    // Script instances and scripts.
    {"ItemGetScriptInstance", "ItemGetScriptInstance(H)", "item", "EngineTypeItem", "-", "", true},
    {"ItemSetScript", "ItemSetScript(H, \"other.nut\", \"Other\")", "item", "EngineTypeItem", "-"},
    {"SceneGetScriptInstance", "SceneGetScriptInstance(H)", "TestGoneScene()", "EngineTypeScene", "-", "", true},
    {"SceneSetScript", "SceneSetScript(H, \"other.nut\", \"Other\")", "TestGoneScene()", "EngineTypeScene", "-"},
    {"ProjectGetScriptInstance", "ProjectGetScriptInstance(H)", "TestGoneProject()", "EngineTypeProject", "-",
     "", true},
    {"ProjectEnd", "ProjectEnd(H)", "TestGoneProject()", "EngineTypeProject", "-"},
};

// Case names may hold spaces, but test names may hold only letters, digits and underscores, so
// every other character becomes '_': "PictureGetRect of a deleted texture" gives
// "PictureGetRect_of_a_deleted_texture".
INSTANTIATE_TEST_SUITE_P(Families, StaleHandle, ::testing::ValuesIn(kStaleCases),
                         [](const ::testing::TestParamInfo<StaleCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return name;
                         });

// A stale handle of another kind than the function takes is refused like any
// handle of the wrong kind: the call stack names both kinds (or, where any
// widget is taken, the unknown sub-class), and nothing after the call runs.
struct WrongStaleCase {
    // The message is either an "Expected ..., got ..." text, matched inside the call stack header,
    // or any other text, matched anywhere in the log.
    const char* name;
    const char* call;
    const char* message;
};

void PrintTo(const WrongStaleCase& c, std::ostream* out)
{
    *out << c.name;
}

// Shares the stale handles of StaleHandleFixture but tries each one against a function that takes
// another kind.
class StaleHandleOfAnotherKind : public StaleHandleFixture,
                                 public ::testing::WithParamInterface<WrongStaleCase> {};

TEST_P(StaleHandleOfAnotherKind, EndsTheRunWithTheBindingError)
{
    const WrongStaleCase& c = GetParam();
    std::string error;
    // Sets reached to false, makes the call, then sets it to true; if the binding suspends the VM
    // the last statement never runs. RunText's result is ignored because a run that stops is the
    // outcome expected here.
    RunText(std::string("reached <- false;\n") + c.call + ";\nreached = true;\n", &error);
    EXPECT_EQ(SQ_VMSTATE_SUSPENDED, sq_getvmstate(v));
    const std::string message(c.message);
    // For example "Expected 'Light' (26), got 'Item' (23)." must appear as "Script call stack
    // (Expected 'Light' (26), got 'Item' (23).):"; on a failed check the complaints are printed to
    // show what was logged instead.
    if (message.rfind("Expected ", 0) == 0)
        EXPECT_TRUE(log.Contains("Script call stack (" + message + "):")) << Complaints();
    else
        EXPECT_TRUE(log.Contains(message)) << Complaints();
    sq_pushroottable(v);
    sq_pushstring(v, "reached", -1);
    // Reads reached from the root table with a raw get, without going through any delegate; the
    // two pops remove the value and the root table.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(v, -2)));
    // Starts true, so if getting the bool fails the test reports the statement as reached instead
    // of passing by default.
    SQBool reached = SQTrue;
    sq_getbool(v, -1, &reached);
    sq_pop(v, 2);
    EXPECT_FALSE(reached);
}

// Each message must match exactly the text the binding logs, the kind numbers included.
const WrongStaleCase kWrongStaleCases[] = {
    {"item_for_light", "LightSetDiffuseIntensity(item, 0.5)", "Expected 'Light' (26), got 'Item' (23)."},
    {"light_for_item", "ItemGetName(light)", "Expected 'Item' (23), got 'Light' (26)."},
    {"motion_for_item", "ItemGetType(motion)", "Expected 'Item' (23), got 'Motion' (27)."},
    {"item_for_motion", "MotionGetName(item)", "Expected 'Motion' (27), got 'Item' (23)."},
    {"window_for_any_widget", "WidgetSetHidden(window, true)", "unknown widget sub-class."},
    {"window_for_base_widget", "WindowSetBaseWidget(live_window, window)", "unknown widget sub-class."},
    {"widget_for_window", "WindowShow(root, true)", "Expected 'Window' (12), got 'Widget' (13)."},
    {"check_for_text", "TextSetText(check, \"x\")", "Expected 'Text Widget' (18), got 'Check Widget' (20)."},
    {"texture_for_geometry", "GeometryGetName(texture)", "Expected 'Geometry' (32), got 'Texture' (31)."},
    {"material_for_texture", "TextureGetPicture(material)", "Expected 'Texture' (31), got 'Material' (33)."},
    {"sound_for_texture", "TextureUpdate(sound)", "Expected 'Texture' (31), got 'Sound' (30)."},
    {"texture_for_sound", "SoundGetDuration(texture)", "Expected 'Sound' (30), got 'Texture' (31)."},
    {"object_for_script_instance", "ItemGetScriptInstance(object)", "Expected 'Item' (23), got 'Object' (25)."},
    {"item_for_scene_script", "SceneGetScriptInstance(item)", "Expected 'Scene' (8), got 'Item' (23)."},
};

// The case names are already valid test names, so they are used unchanged.
INSTANTIATE_TEST_SUITE_P(Families, StaleHandleOfAnotherKind, ::testing::ValuesIn(kWrongStaleCases),
                         [](const ::testing::TestParamInfo<WrongStaleCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
