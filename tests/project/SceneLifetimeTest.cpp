// What the engine ends on its own, driven by the project's scripts in its
// own VM: a record two scenes try to replay, constraints whose bodies or
// scenes go, additions asked for by an "OnDelete" while a scene is being
// emptied or destroyed, layers asked for while the project closes, and
// script-owned scenes, sets and documents dropped while a function works on
// them. Each
// row ends with everything dropped and collected; an ASan build reports any
// read of freed memory on the way.
#include "ProjectTestSupport.h"

#include "script/zScriptMaster.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Two declared scenes: "late.zms" has a camera and a scripted lamp, "extra.zms"
// one camera named "late"; "bodies.zms" three objects to constrain.
const char* const LateScene = "<ZML=1.0>\n<Scene=<Items="
                              "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=>>>"
                              "<MLight=<MItem=<Id=\"lamp\"><UId=1><Active>"
                              "<ScriptUnit=<Script=\"late.nut\"><Class=\"Lamp\">>><Light=<Item=>>>>>\n";
const char* const ExtraScene =
    "<ZML=1.0>\n<Scene=<Items=<MCamera=<MItem=<Id=\"late\"><UId=0><Active>><Camera=<Item=>>>>>\n";
const char* const BodiesScene = "<ZML=1.0>\n<Scene=<Items="
                                "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=>>>"
                                "<MObject=<MItem=<Id=\"p\"><UId=1><Active>><Object=<Item=>>>"
                                "<MObject=<MItem=<Id=\"q\"><UId=2><Active>><Object=<Item=>>>"
                                "<MObject=<MItem=<Id=\"r\"><UId=3><Active>><Object=<Item=>>>>>\n";

// The lamp hands its scene to the row's Add as that scene deletes it, and
// says what Add left in ::late: a bool as it is, a handle as its validity.
const char* const LampScript = R"(
function Show(value) {
    if (value == null) return "null";
    if (typeof value == "bool") return value.tostring();
    return ObjectIsValid(value).tostring();
}
class Lamp {
    function OnDelete(i) {
        ::late <- null;
        Add(ItemGetScene(i), i);
        print("late " + Show(::late));
    }
}
)";

class SceneLifetime : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        dir.Write("late.zms", LateScene);
        dir.Write("extra.zms", ExtraScene);
        dir.Write("bodies.zms", BodiesScene);
        dir.Write("late.nut", LampScript);
        dir.Write("game.nut", "class Game {}\n");
        dir.Write("game.zgp", "<ZML=1.0>\n<Environment=<Scenes=<Scene=<URI=\"late.zms\"><Type=\"3d\">>"
                              "<Scene=<URI=\"bodies.zms\"><Type=\"3d\">>>"
                              "<ScriptUnit=<Script=\"game.nut\"><Class=\"Game\">>>\n");
        ASSERT_TRUE(project->LoadFromFile("game.zgp"));
        ASSERT_TRUE(project->Open(true));
        ASSERT_TRUE(project->Setup());
    }

    // Runs the text in the project's VM; false when it does not compile or
    // raises an error.
    bool Run(const std::string& text)
    {
        const std::string name = "step" + std::to_string(steps++) + ".nut";
        dir.Write(name, text);
        return project->GetMaster().AddScript(name.c_str()) && !log.Contains("VM runtime error");
    }

    size_t Count(const std::string& text) const
    {
        return size_t(std::count_if(log.lines.begin(), log.lines.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    std::string Text() const
    {
        std::string text;
        for (const std::string& line : log.lines)
            text += line;
        return text;
    }

    int steps = 0;
};

// However the engine comes to delete a constraint a script made, the
// script's handle to it goes stale with it and using it does nothing: the
// handle is valid exactly while the world still holds the constraint.
TEST_F(SceneLifetime, ConstraintHandlesGoStaleWhateverDeletesThem)
{
    const char* const between = "c <- PositionConstraintNew(s, Find(s, \"p\"), Find(s, \"q\"), Vector(), Vector());";
    const struct {
        const char* name;
        const char* make;
        const char* loss;
        // Whether the constraint is left; null where the world may keep it
        // or not, as long as the handle agrees.
        const char* left;
    } rows[] = {
        {"BothBodiesDeleted", between,
         "SceneDeleteItem(s, Find(s, \"p\")); SceneDeleteItem(s, Find(s, \"q\")); SceneFlushDeletionQueue(s);",
         "false"},
        {"OnlyBodyDeleted", "c <- PositionConstraintNew(s, Find(s, \"p\"), NullItem, Vector(), Vector());",
         "SceneDeleteItem(s, Find(s, \"p\")); SceneFlushDeletionQueue(s);", "false"},
        // Both ends went with the other scene; then a body leaves the
        // constraint's own world.
        {"BodiesOfACollectedScene",
         "c <- PositionConstraintNew(s, Find(o, \"p\"), Find(o, \"q\"), Vector(), Vector());",
         "o = null; collectgarbage(); SceneDeleteItem(s, Find(s, \"r\")); SceneFlushDeletionQueue(s);", nullptr},
        {"ContentDeleted", between, "SceneDeleteContent(s);", "false"},
        {"SceneCollected", between, "s = null; collectgarbage();", "false"},
        // With one body left the constraint lives on.
        {"OneOfTwoBodiesDeleted", between, "SceneDeleteItem(s, Find(s, \"p\")); SceneFlushDeletionQueue(s);",
         "true"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        ASSERT_TRUE(Run(std::string("function Find(scene, name) { return SceneFindItem(scene, name); }\n"
                                    "s <- ProjectNewScene(g_project); SceneFromFile(s, \"bodies.zms\");"
                                    "o <- ProjectNewScene(g_project); SceneFromFile(o, \"bodies.zms\");\n") +
                        row.make + "\nprint(\"made \" + ObjectIsValid(c));\n" + row.loss +
                        "\nlocal left = s != null && ObjectIsValid(SceneFindConstraint(s, \"Constraint\"));\n"
                        "print(\"valid \" + ObjectIsValid(c) + \", left \" + left);\n"
                        "ConstraintSetStrength(c, 0.5); ConstraintEnable(c, false);\n"
                        "s = null; o = null; c = null; collectgarbage();\n"))
            << Text();
        const std::vector<std::string> lines = ScriptLines();
        ASSERT_EQ(lines.size(), 2u) << Text();
        EXPECT_EQ(lines[0], "made true");
        if (row.left != nullptr) {
            EXPECT_EQ(lines[1], std::string("valid ") + row.left + ", left " + row.left);
        } else {
            EXPECT_TRUE(lines[1] == "valid true, left true" || lines[1] == "valid false, left false") << lines[1];
        }
    }
}

// Take().top() leaves the array ::holder in the VM slot just above the
// arguments of the call it is the last argument of: the slot that call's
// first push overwrites, which drops the array there and, with it, the only
// reference to what the array holds.
const char* const HolderScript = "::holder <- null;\n"
                                 "function Take() { local x = ::holder; ::holder = null; return x; }\n"
                                 "function Valid(handles) {\n"
                                 "    local n = 0;\n"
                                 "    foreach (h in handles) if (ObjectIsValid(h)) n += 1;\n"
                                 "    return n;\n"
                                 "}\n";

// A script-owned scene, set or document whose last handle is dropped while
// a function works on a part of it (a group, a borrowed handle to the scene,
// a texture's picture) or on the object itself is deleted when that function
// returns, not under it: the function's result is whole, and what it handed
// out goes stale with the owner right after. The scene, here, is released by
// the function's own pushes or pops; an ASan build reports any read of freed
// memory.
TEST_F(SceneLifetime, AnOwnerDroppedDuringAFunctionGoesWhenTheFunctionReturns)
{
    dir.Write("pixel.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\40\10", 18) + std::string(16, '\x40'));
    const std::string physics = std::string(TAVRIN_TEST_DATA) + "/script_scene/physics.zml";
    const struct {
        const char* name;
        std::string script;
        const char* printed;
        const char* logged;
    } rows[] = {
        // The scene's last reference is the leftover argument of
        // SceneFromFileStoreGroup, in the slot of the list's first item.
        {"GroupItemsOfACollectedScene",
         "local items = GroupGetItemList(SceneFromFileStoreGroup(ProjectNewScene(g_project), \"bodies.zms\", 4));\n"
         "print(items.len() + \" \" + Valid(items));",
         "3 0", ""},
        {"ItemsOfABorrowedSceneCollected",
         "local s = ProjectNewScene(g_project); SceneFromFile(s, \"bodies.zms\");\n"
         "::holder = [s, ItemGetScene(SceneFindItem(s, \"p\"))]; s = null;\n"
         "local items = SceneGetItemList(Take().top());\n"
         "print(items.len() + \" \" + Valid(items));",
         "4 0", ""},
        {"RayHitInABorrowedSceneCollected",
         "local s = ProjectNewScene(g_project); SceneFromFile(s, \"" + physics + "\"); SceneSetup(s); SceneUpdate(s);\n"
         "local b = ItemGetScene(SceneFindItem(s, \"ball\")); ::holder = [s, -1]; s = null;\n"
         "local ray = SceneCollisionRaytrace(b, Vector(3.0, 10.0, 0.0), Vector(3.0, -10.0, 0.0), -1, Take().top());\n"
         "print(ray.hit + \" \" + ObjectIsValid(ray.item) + ObjectIsValid(ray.shape) + ObjectIsValid(b));",
         "true falsefalsefalse", ""},
        // The scene is the argument the function pops before it sets it.
        {"SceneSetToTraceWhileCollected",
         "local t = EngineNewRaytracer(g_engine);\n"
         "print(RaytracerSetScene(t, ProjectNewScene(g_project)) + \" \" + RaytracerTrace(t, \"out.tga\", 4, 4));",
         "true false", "The scene set to trace was deleted since."},
        {"PictureOfACollectedSetsTexture",
         "local set = NewResourceManagerSet(); local old = EngineSetResourceManagerSet(g_engine, set);\n"
         "local p = TextureGetPicture(EngineLoadTexture(g_engine, \"pixel.tga\"));\n"
         "EngineSetResourceManagerSet(g_engine, old);\n"
         "::holder = [set, [2]]; set = null;\n"
         "print(PictureApplyConvolution(p, 1, 1, Take().top()) + \" \" + ObjectIsValid(p));",
         "true false", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        ASSERT_TRUE(Run(HolderScript + row.script + "\ncollectgarbage();\n")) << Text();
        const std::vector<std::string> lines = ScriptLines();
        ASSERT_EQ(lines.size(), 1u) << Text();
        EXPECT_EQ(lines[0], row.printed);
        if (*row.logged != '\0') {
            EXPECT_EQ(Count(row.logged), 1u) << Text();
        }
    }
}

// A function that reads a member of an argument ("x" of a Vector-like
// value, "sx" of a Rect) after fetching its handle, given an instance whose
// "_get" drops ::owner, the last handle to the scene or set the fetched
// object belongs to. The owner goes when the function returns; the handle is
// stale then. An ASan build reports a function that goes on with freed memory.
struct MemberReadCase {
    const char* name;
    const char* part;
    const char* call;
};

void PrintTo(const MemberReadCase& row, std::ostream* out) { *out << row.name; }

class OwnerDroppedByAMemberRead : public SceneLifetime, public ::testing::WithParamInterface<MemberReadCase> {};

TEST_P(OwnerDroppedByAMemberRead, GoesWhenTheFunctionReturns)
{
    const std::string data = TAVRIN_TEST_DATA;
    const std::string prelude =
        "::owner <- null;\n"
        "class Dropping { function _get(name) { ::owner = null; return 1.0; } }\n"
        "function InScene() {\n"
        "    ::owner = ProjectNewScene(g_project); SceneFromFile(::owner, \"bodies.zms\"); return ::owner;\n"
        "}\n"
        "function InSet(load) {\n"
        "    local set = NewResourceManagerSet(); local old = EngineSetResourceManagerSet(g_engine, set);\n"
        "    local loaded = load(); EngineSetResourceManagerSet(g_engine, old); ::owner = set; return loaded;\n"
        "}\n"
        "function PathIn(scene) {\n"
        "    SceneLoadAIPath(scene, \"" + data + "/script_motion/paths.zml\");\n"
        "    return SceneFindAIPath(scene, \"patrol\");\n"
        "}\n"
        "g_cube <- \"" + data + "/geometry/cube.zml\";\n";
    dir.Write("pixel.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\40\10", 18) + std::string(16, '\x40'));
    // Made inside a function, whose frame keeps no reference once it returns.
    ASSERT_TRUE(Run(prelude + "function Part() { return " + GetParam().part + "; }\n" +
                    "local h = Part();\nprint(\"made \" + ObjectIsValid(h));\n" +
                    GetParam().call + ";\nprint(\"after \" + ObjectIsValid(h) + \" \" + (::owner == null));\n"))
        << Text();
    const std::vector<std::string> lines = ScriptLines();
    ASSERT_EQ(lines.size(), 2u) << Text();
    EXPECT_EQ(lines[0], "made true");
    EXPECT_EQ(lines[1], "after false true");
}

const char* const AnItem = "SceneFindItem(InScene(), \"p\")";
const char* const AConstraint = "PositionConstraintNew(InScene(), SceneFindItem(::owner, \"p\"),"
                                " SceneFindItem(::owner, \"q\"), Vector(), Vector())";
const char* const APath = "PathIn(InScene())";
const char* const ABorrowedScene = "ItemGetScene(SceneFindItem(InScene(), \"p\"))";
const char* const AMaterial = "GeometryGetMaterialFromIndex(InSet(@() EngineLoadGeometry(g_engine, g_cube)), 0)";
const char* const APicture = "TextureGetPicture(InSet(@() EngineLoadTexture(g_engine, \"pixel.tga\")))";

const MemberReadCase MemberReadCases[] = {
    {"ItemSetPosition", AnItem, "ItemSetPosition(h, Dropping())"},
    {"ItemSetRotation", AnItem, "ItemSetRotation(h, Dropping())"},
    {"ItemSetRotationQuaternion", AnItem, "ItemSetRotationQuaternion(h, Dropping())"},
    {"ItemSetScale", AnItem, "ItemSetScale(h, Dropping())"},
    {"ItemSetPivot", AnItem, "ItemSetPivot(h, Dropping())"},
    {"ItemSetTarget", AnItem, "ItemSetTarget(h, Dropping())"},
    {"ItemSetTargetOffsetRotation", AnItem, "ItemSetTargetOffsetRotation(h, Dropping())"},
    {"CameraWorldToScreen", "ItemCastToCamera(SceneFindItem(InScene(), \"eye\"))",
     "CameraWorldToScreen(h, Dropping())"},
    {"ConstraintSetAnchorRotation", AConstraint, "ConstraintSetAnchorRotation(h, Dropping())"},
    {"ConstraintSetAnchorHook", AConstraint, "ConstraintSetAnchorHook(h, Dropping())"},
    {"ConstraintSetTargetHook", AConstraint, "ConstraintSetTargetHook(h, Dropping())"},
    {"ConstraintSetCorrectionVector", AConstraint, "ConstraintSetCorrectionVector(h, Dropping())"},
    {"AIPathGetClosestPoint", APath, "AIPathGetClosestPoint(h, Dropping())"},
    {"AIPathGetClosestTime", APath, "AIPathGetClosestTime(h, Dropping())"},
    {"SceneSetAmbientColor", ABorrowedScene, "SceneSetAmbientColor(h, Dropping())"},
    {"SceneSetFog", ABorrowedScene, "SceneSetFog(h, true, Dropping(), 1.0, 2.0)"},
    {"SceneRaytraceTriggerList", ABorrowedScene, "SceneRaytraceTriggerList(h, Dropping(), Vector(0.0, -1.0, 0.0), -1)"},
    {"SceneSetGravity", ABorrowedScene, "SceneSetGravity(h, Dropping())"},
    {"SceneCollisionRaytrace", ABorrowedScene, "SceneCollisionRaytrace(h, Dropping(), Vector(), -1, -1)"},
    {"MaterialSetAmbient", AMaterial, "MaterialSetAmbient(h, Dropping())"},
    {"MaterialSetSecular", AMaterial, "MaterialSetSecular(h, Dropping())"},
    {"MaterialSetDiffuse", AMaterial, "MaterialSetDiffuse(h, Dropping())"},
    {"MaterialSetSelfIllum", AMaterial, "MaterialSetSelfIllum(h, Dropping())"},
    {"PictureFillRect", APicture, "PictureFillRect(h, Vector(1.0, 0.0, 0.0, 1.0), Dropping())"},
    {"PictureBlitRect", APicture, "PictureBlitRect(h, h, Dropping(), Dropping(), 0)"},
    {"PictureTextRender", APicture, "PictureTextRender(h, Dropping(), \"text\", \"none\", {})"},
};

INSTANTIATE_TEST_SUITE_P(Functions, OwnerDroppedByAMemberRead, ::testing::ValuesIn(MemberReadCases),
                         [](const ::testing::TestParamInfo<MemberReadCase>& info) { return info.param.name; });

const char* const ReplayedElsewhere = "the record is being replayed by another scene; end that replay first.";
const char* const NotReplayed = "trying to close a record that wasn't opened for replay.";

// A record replays in one scene at a time: the second scene is refused, and
// the pair is undone from whichever side goes first.
TEST_F(SceneLifetime, ARecordReplaysInOneSceneAtATime)
{
    const struct {
        const char* name;
        const char* script;
        size_t refusals;
        size_t notReplayed;
    } rows[] = {
        {"RecordCollected",
         "SceneRecordStartReplay(a, r); SceneRecordStartReplay(b, r); r = null; collectgarbage();"
         "SceneRecordStartReplay(a, SceneRecordNew());",
         1, 0},
        {"SecondSceneCollectedThenTheRecord",
         "SceneRecordStartReplay(a, r); SceneRecordStartReplay(b, r); b = null; collectgarbage();"
         "r = null; collectgarbage(); SceneRecordStartReplay(a, SceneRecordNew());",
         1, 0},
        {"FirstSceneCollectedThenTheRecord",
         "SceneRecordStartReplay(a, r); SceneRecordStartReplay(b, r); a = null; collectgarbage();"
         "r = null; collectgarbage(); SceneRecordStartReplay(b, SceneRecordNew());",
         1, 0},
        // The first scene keeps the replay: the second has none to end.
        {"RefusedSceneHasNothingToEnd",
         "SceneRecordStartReplay(a, r); SceneRecordStartReplay(b, r); SceneRecordEndReplay(b, r);"
         "SceneRecordEndReplay(a, r);",
         1, 1},
        {"EndedThenStartedInTheOther",
         "SceneRecordStartReplay(a, r); SceneRecordEndReplay(a, r); SceneRecordStartReplay(b, r);"
         "r = null; collectgarbage(); SceneRecordStartReplay(b, SceneRecordNew());",
         0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        ASSERT_TRUE(Run(std::string("a <- ProjectNewScene(g_project); SceneFromFile(a, \"bodies.zms\");"
                                    "b <- ProjectNewScene(g_project); SceneFromFile(b, \"bodies.zms\");"
                                    "r <- SceneRecordNew(); SceneRecordSnapshot(a, r);\n") +
                        row.script + "\na = null; b = null; r = null; collectgarbage();\n"))
            << Text();
        EXPECT_EQ(Count(ReplayedElsewhere), row.refusals) << Text();
        EXPECT_EQ(Count(NotReplayed), row.notReplayed) << Text();
    }
}

const char* const Refused = "Cannot add to a scene while its content is being deleted.";

// Every way a script adds to a scene, asked for by a lamp's "OnDelete"
// while its scene's content is deleted, while its handle is collected and
// while the project unloads it: refused with a line, nothing left behind.
struct Addition {
    const char* name;
    // Add(s, i)'s body: s is the scene, i the lamp; the result in ::late.
    const char* body;
    // What the lamp prints of ::late.
    const char* late;
    // Uses ::late once the scene ended.
    const char* use;
};

const char* const UseItem = "ItemGetName(ItemDerivedCastToItem(::late));";

const Addition kAdditions[] = {
    {"SceneAddCamera", "::late = SceneAddCamera(s, \"late\");", "false", UseItem},
    {"SceneAddLight", "::late = SceneAddLight(s, \"late\");", "false", UseItem},
    {"SceneAddObject", "::late = SceneAddObject(s, \"late\");", "false", UseItem},
    {"SceneDuplicateItem", "::late = SceneDuplicateItem(s, i);", "false", UseItem},
    {"SceneFromFile", "::late = SceneFromFile(s, \"extra.zms\");", "false", ""},
    {"SceneFromFileStoreGroup", "::late = SceneFromFileStoreGroup(s, \"extra.zms\", -1);", "false",
     "GroupGetItemList(::late);"},
    {"SceneFromZMLThreaded", "SceneFromZMLThreaded(s, \"extra.zms\"); ::late = SceneFindItem(s, \"late\");", "false",
     UseItem},
    {"SceneLoadAIPath", "SceneLoadAIPath(s, g_paths); ::late = SceneFindAIPath(s, \"patrol\");", "false",
     "AIPathGetMotion(::late);"},
    {"PositionConstraintNew", "::late = PositionConstraintNew(s, NullItem, NullItem, Vector(), Vector());", "false",
     "ConstraintSetStrength(::late, 0.5);"},
    // The record is collected once the scene ended.
    {"SceneRecordStartReplay", "SceneRecordStartReplay(s, ::record);", "null", ""},
};

struct SceneEnd {
    const char* name;
    // Makes the scene.
    const char* start;
    // Ends it, or its content.
    const char* end;
    // What is printed of the scene once it ended, if it is still there.
    const char* after;
    const char* expected;
};

const SceneEnd kEnds[] = {
    {"ContentDeleted", "::s <- ProjectNewScene(g_project); SceneFromFile(::s, \"late.zms\"); SceneSetup(::s);",
     "SceneDeleteContent(::s);",
     "print(\"listed \" + SceneGetItemList(::s).len() + \", found \" + ObjectIsValid(SceneFindItem(::s, \"late\")) +"
     "\", path \" + ObjectIsValid(SceneFindAIPath(::s, \"patrol\")) + \", group \" +"
     "ObjectIsValid(SceneFindGroup(::s, \"extra.zms\")));",
     "listed 0, found false, path false, group false"},
    {"Collected", "::s <- ProjectNewScene(g_project); SceneFromFile(::s, \"late.zms\"); SceneSetup(::s);",
     "::s = null; collectgarbage();", "", ""},
    {"Unloaded", "::s <- ProjectInstantiateScene(g_project, \"late.zms\", ProjectInstantiateLayerNone);",
     "ProjectUnloadScene(g_project, ::s);", "", ""},
};

TEST_F(SceneLifetime, NothingJoinsASceneWhileItsContentIsDeleted)
{
    ASSERT_TRUE(Run(std::string("g_paths <- \"") + TAVRIN_TEST_DATA + "/ai/scene_paths.zml\";\n"));
    for (const SceneEnd& end : kEnds) {
        for (const Addition& addition : kAdditions) {
            SCOPED_TRACE(std::string(end.name) + " " + addition.name);
            log.lines.clear();
            ASSERT_TRUE(Run(std::string("::record <- SceneRecordNew();\nfunction Add(s, i) { ") + addition.body +
                            " }\n" + end.start + "\n" + end.end + "\n" + end.after +
                            "\nprint(\"after \" + Show(::late));\n" + addition.use +
                            "\n::s = null; ::late = null; ::record = null; collectgarbage();\n"))
                << Text();
            std::vector<std::string> expected = {std::string("late ") + addition.late};
            if (*end.expected != '\0')
                expected.push_back(end.expected);
            expected.push_back(std::string("after ") + addition.late);
            EXPECT_EQ(ScriptLines(), expected) << Text();
            EXPECT_EQ(Count(Refused), 1u) << Text();
        }
    }
}

// A cleanup routine in the last "OnDelete" of a scene whose last handle a
// script drops collects garbage: the scene's handle, and what went with it,
// are freed once (the ASan build reports a second free; the default build
// spun in the string set until the watchdog ended the run).
TEST_F(SceneLifetime, ACollectionInTheLastOnDeleteFreesNothingTwice)
{
    const struct {
        const char* name;
        const char* drop;
    } rows[] = {
        {"LastHandleDropped", "::s = null;"},
        // The scene's handle goes last of an array's items, the others
        // waiting to be freed while its "OnDelete" runs.
        {"DroppedWithOthers", "::bag <- [{a = 1}, [2], SceneRecordNew(), ::s]; ::s = null; ::bag = null;"},
    };
    ASSERT_TRUE(Run("function Add(s, i) {\n"
                    "    collectgarbage(); local kept = [i, {}]; collectgarbage(); ::late = kept.len() == 2;\n"
                    "}\n"))
        << Text();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        ASSERT_TRUE(Run(std::string("::s <- ProjectNewScene(g_project); SceneFromFile(::s, \"late.zms\"); "
                                    "SceneSetup(::s);\n") +
                        row.drop + "\nprint(\"after \" + typeof ::late);\n::late = null; collectgarbage();\n"))
            << Text();
        EXPECT_EQ(ScriptLines(), (std::vector<std::string>{"late true", "after bool"})) << Text();
    }
}

// A profiler is not content: one made by the last "OnDelete" of a scene
// being destroyed goes with the scene (the leak check of the ASan build
// reports it otherwise).
TEST_F(SceneLifetime, AProfilerMadeWhileTheSceneGoesGoesWithIt)
{
    ASSERT_TRUE(Run("function Add(s, i) { SceneCreateProfiler(s, \"none.zml\", \"none\"); }\n"
                    "::s <- ProjectNewScene(g_project); SceneFromFile(::s, \"late.zms\"); SceneSetup(::s);\n"
                    "::s = null; collectgarbage();\n"))
        << Text();
    EXPECT_EQ(ScriptLines(), (std::vector<std::string>{"late null"}));
    EXPECT_EQ(Count(Refused), 0u) << Text();
}

// A 2D scene going drops the event handlers of its loose widgets: the last
// hold on a 3D scene can go with one, whose lamp then adds a window to the
// 2D scene from its "OnDelete". That window goes with the 2D scene.
TEST_F(SceneLifetime, AWindowAddedWhileA2DSceneGoesGoesWithIt)
{
    Write2DScene("hud.zml", "hud.nut", "Hud");
    dir.Write("hud.nut", "class Hud { function OnSetup(ui) {\n"
                         "    ::ui <- ui;\n"
                         "    local held = ProjectNewScene(g_project);\n"
                         "    SceneFromFile(held, \"late.zms\"); SceneSetup(held);\n"
                         "    WidgetSetEventHandler(UIAddSpacerWidget(ui, 3), 0, function(e, a) { print(held); });\n"
                         "} }\n");
    ASSERT_TRUE(project->NewScene("hud.zml", zProjectSceneDecl::Scene2D) != nullptr);
    ASSERT_TRUE(Run("function Add(s, i) { ::late = UIAddWindow(::ui, 7, 0.0, 0.0, 10.0, 10.0); }\n"
                    "::hud <- ProjectInstantiateScene(g_project, \"hud.zml\", ProjectInstantiateLayerNone);\n"
                    "ProjectUnloadScene(g_project, ::hud);\n"
                    "print(\"after \" + Show(::late));\n"
                    "WindowSetPosition(::late, 1.0, 1.0);\n"))
        << Text();
    EXPECT_EQ(ScriptLines(), (std::vector<std::string>{"late true", "after false"}));
}

// The project frees its instances one after the other as it closes: the
// first one's "OnDelete" cannot give the second a layer that would outlive it.
TEST_F(SceneLifetime, NoLayerIsAddedWhileTheProjectCloses)
{
    dir.Write("closing.nut", "class Closing { function OnDelete(s) {\n"
                             "    ::layer <- ProjectAddLayer(g_project, ::second, 1);\n"
                             "    print(\"layer \" + ObjectIsValid(::layer));\n"
                             "} }\n");
    dir.Write("first.zms", "<ZML=1.0>\n<Scene=<ScriptUnit=<Script=\"closing.nut\"><Class=\"Closing\">>>\n");
    dir.Write("second.zms", "<ZML=1.0>\n<Scene=>\n");
    ASSERT_TRUE(project->NewScene("first.zms", zProjectSceneDecl::Scene3D) != nullptr);
    ASSERT_TRUE(project->NewScene("second.zms", zProjectSceneDecl::Scene3D) != nullptr);
    ASSERT_TRUE(Run("ProjectInstantiateScene(g_project, \"first.zms\", ProjectInstantiateLayerFront);\n"
                    "::second <- ProjectInstantiateScene(g_project, \"second.zms\", ProjectInstantiateLayerNone);\n"));
    log.lines.clear();
    ASSERT_TRUE(project->Close(false));
    project->Evaluate(63);
    project->Render(0);
    EXPECT_EQ(ScriptLines(), (std::vector<std::string>{"layer false"}));
    EXPECT_EQ(Count("Cannot add a layer while the project closes."), 1u) << Text();
}

} // namespace
