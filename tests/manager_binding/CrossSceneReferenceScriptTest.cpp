// References from one scene to another scene's objects, through the engine's
// VM: g_scene links to, is rooted at, looks through, constrains or plays the
// motions of an object of "other", a "ProjectNewScene" scene read from the same
// file. Then that object goes, in each way it can go, and g_scene runs a frame
// (update and render set-up): the reference reads as gone, its getter gives a
// null handle, and the script runs to its end.
#include "SceneScriptFixture.h"

#include "core/render/zNullRenderer.h"
#include "core/zad/TavrinGlobals.h"
#include "project/zProject.h"
#include "project/zProjectScene3D.h"

#include <memory>
#include <ostream>
#include <string>

namespace {

// How the other scene's object goes. The script names the object "target"
// (null where the relation has no single item) and the scene "other".
struct Loss {
    const char* name;
    const char* script;
    // Needs a target item.
    bool needsItem = false;
    // Also tried on a reference within one scene (the scene itself stays).
    bool sceneStays = false;
    // Where the other scene comes from: a scene its handle owns, by default.
    const char* other = "ProjectNewScene(g_project)";
};

const Loss kLosses[] = {
    {"DestroyedByItsScene", "SceneDeleteItem(other, target); SceneFlushDeletionQueue(other);", true, true},
    {"SceneCollected", "target = null; other = null; collectgarbage();"},
    {"ContentDeleted", "SceneDeleteContent(other); SceneFlushDeletionQueue(other);"},
    {"ContentDeletedAndReloaded",
     "SceneDeleteContent(other); SceneFlushDeletionQueue(other); SceneFromFile(other, g_data + \"items.zml\");"},
    {"SceneUnloaded", "target = null; other = null; ProjectUnloadScene(g_project, g_instance);", false, false,
     "ProjectSceneGetInstance(g_instance)"},
};

struct Relation {
    const char* name;
    // Sets the reference up; "target" is the object whose going is tried.
    const char* setup;
    // Uses the reference once more after the frame.
    const char* use;
    // An expression over the reference: its value before and after the loss.
    const char* check;
    const char* before;
    const char* after;
    bool hasItem = true;
    // Holder and target are items of g_scene.
    bool oneScene = false;
    // The check reads the same right after the loss, before any frame: a
    // getter never hands out a handle to what is gone.
    bool readsGoneAtOnce = true;
};

const Relation kRelations[] = {
    {"ItemSetLink",
     "holder <- TestItem(\"p1\"); target <- SceneFindItem(other, \"crate\"); ItemSetLink(holder, target);",
     "", "ObjectIsValid(ItemGetParent(holder))", "true", "false"},
    // The copy takes the source's parent, an item of the other scene.
    {"SceneDuplicateItem",
     "target <- SceneFindItem(other, \"crate\"); holder <- SceneDuplicateItem(g_scene, SceneFindItem(other, \"lid\"));",
     "", "ObjectIsValid(ItemGetParent(holder))", "true", "false"},
    // The root links the group's free members ("pair": q1, q2) under it; a
    // new root takes the members the gone one held.
    {"GroupSetRootItem",
     "group <- SceneFindGroup(g_scene, \"pair\"); gone <- false; target <- SceneFindItem(other, \"eye\"); "
     "GroupSetRootItem(group, target);",
     "gone = !ObjectIsValid(GroupGetRootItem(group)); GroupSetRootItem(group, TestItem(\"p2\"));",
     "gone + \",\" + ItemCompare(ItemGetParent(TestItem(\"q1\")), TestItem(\"p2\"))", "false,false", "true,true",
     true, false, false},
    // Without its borrowed camera the scene goes back to its own first one.
    {"SceneSetCurrentCamera",
     "target <- SceneFindItem(other, \"cam2\"); SceneSetCurrentCamera(g_scene, ItemCastToCamera(target));", "",
     "ItemCompare(CameraGetItem(SceneGetCurrentCamera(g_scene)), TestItem(\"eye\"))", "false", "true", true, false,
     false},
    // A constraint's end without its body is its hook, in world space.
    {"PositionConstraintNew",
     "target <- SceneFindItem(other, \"crate\"); c <- PositionConstraintNew(g_scene, TestItem(\"p1\"), target, "
     "Vector(), Vector(1.0, 0.0, 0.0));",
     "", "ConstraintGetTargetHookWorld(c).x", "1", "1", true, false, false},
    {"ConstraintSetTargetItem",
     "target <- SceneFindItem(other, \"crate\"); c <- PositionConstraintNew(g_scene, TestItem(\"p1\"), NullItem, "
     "Vector(), Vector(1.0, 0.0, 0.0)); ConstraintSetTargetItem(c, target);",
     "", "ConstraintGetTargetHookWorld(c).x", "1", "1", true, false, false},
    {"ConstraintSetAnchorItem",
     "target <- SceneFindItem(other, \"crate\"); c <- PositionConstraintNew(g_scene, NullItem, TestItem(\"p1\"), "
     "Vector(1.0, 0.0, 0.0), Vector()); ConstraintSetAnchorItem(c, target);",
     "", "ConstraintGetAnchorHookWorld(c).x", "1", "1", true, false, false},
    {"ItemSetMotion",
     "holder <- TestItem(\"p1\"); target <- SceneFindItem(other, \"crate\"); "
     "ItemSetMotion(holder, 0, ItemGetMotion(target, \"bob\"), 0.0, 1.0, 0.0, 1.0);",
     "", "ObjectIsValid(ItemMotionSlotGet(holder, 0))", "true", "false"},
    {"ItemReplicateItemMotion",
     "holder <- TestItem(\"p1\"); target <- SceneFindItem(other, \"crate\"); "
     "ItemSetMotion(target, 1, ItemGetMotion(target, \"spin\"), 0.0, 1.0, 0.0, 1.0); "
     "ItemReplicateItemMotion(holder, target);",
     "", "ObjectIsValid(ItemMotionSlotGet(holder, 1))", "true", "false"},
    // Within one scene: an item plays another item's motion.
    {"ItemSetMotionOfAnotherItem",
     "other = g_scene; holder <- TestItem(\"p1\"); target <- TestItem(\"crate\"); "
     "ItemSetMotion(holder, 3, ItemGetMotion(target, \"bob\"), 0.0, 1.0, 0.0, 1.0);",
     "", "ObjectIsValid(ItemMotionSlotGet(holder, 3))", "true", "false", true, true},
    // A path is not deleted on its own: only with its scene's content.
    {"AIPathGetMotion",
     "holder <- TestItem(\"p1\"); target <- null; SceneLoadAIPath(other, g_data + \"../ai/scene_paths.zml\"); "
     "ItemSetMotion(holder, 2, AIPathGetMotion(SceneFindAIPath(other, \"patrol\")), 0.0, 1.0, 0.0, 1.0);",
     "", "ObjectIsValid(ItemMotionSlotGet(holder, 2))", "true", "false", false},
};

struct Case {
    const Relation* relation;
    const Loss* loss;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.relation->name << "/" << c.loss->name;
}

class CrossSceneReference : public SceneScriptTest, public ::testing::WithParamInterface<Case> {
public:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        renderer = std::make_unique<zNullRenderer>(&core, true);
        renderer->outputWidth = 320.0f;
        renderer->outputHeight = 240.0f;
        project = std::make_unique<zProject>(&core);
        // A scene the project unloads: an instance of a declared scene.
        declaration.uri.Assign("other.zml");
        zScene* instanceScene = zProjectScene3D::New(&core, &project->GetMaster());
        ASSERT_TRUE(project->RegisterInstance(&declaration, instanceScene));
        sq_pushroottable(v);
        sq_pushstring(v, "g_project", -1);
        SqPushSafePtr(v, project.get(), SqPtrProject);
        sq_newslot(v, -3, SQFalse);
        sq_pushstring(v, "g_instance", -1);
        SqPushSafePtr(v, project->FindInstanceByScene(instanceScene), SqPtrProjectScene);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        GlobalFrameDelta = 200;
    }
    void TearDown() override
    {
        GlobalFrameDelta = 0;
        SceneScriptTest::TearDown();
    }

    std::unique_ptr<zNullRenderer> renderer;
    // Outlives the project's instance of it.
    zProjectSceneDecl declaration;
    std::unique_ptr<zProject> project;
};

TEST_P(CrossSceneReference, ReadsAsGoneOnceItsTargetGoes)
{
    const Relation& r = *GetParam().relation;
    const Loss& loss = *GetParam().loss;
    const std::string frame = " SceneUpdate(g_scene); SceneRenderSetup(g_scene, 1);";
    std::string error;
    const std::string other = std::string("other <- ") + loss.other + ";";
    ASSERT_TRUE(RunText(other + " SceneFromFile(other, g_data + \"items.zml\");", &error)) << error;
    ASSERT_TRUE(RunText(std::string(r.setup) + frame, &error)) << error;
    ASSERT_EQ(r.before, Eval(r.check));
    ASSERT_TRUE(RunText(loss.script, &error)) << error;
    if (r.readsGoneAtOnce) {
        EXPECT_EQ(r.after, Eval(r.check));
    }
    ASSERT_TRUE(RunText(frame + r.use + frame + "reached <- true;", &error)) << error;
    EXPECT_EQ("true", Eval("reached"));
    EXPECT_EQ(r.after, Eval(r.check));
    EXPECT_NE(SQ_VMSTATE_SUSPENDED, sq_getvmstate(v));
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Relation& r : kRelations) {
        for (const Loss& loss : kLosses) {
            if ((!loss.needsItem || r.hasItem) && (!r.oneScene || loss.sceneStays))
                cases.push_back({&r, &loss});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Relations, CrossSceneReference, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.relation->name) + "_" + info.param.loss->name;
                         });

} // namespace
