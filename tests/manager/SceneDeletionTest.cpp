// Items deleted while the scene walks them: every callback the scene raises,
// against every way a script can take items away; lights deleted at once;
// another scene's item or group handed to the scene's deletions.
#include "SceneTestSupport.h"

#include "manager/scene/zSceneRecord.h"
#include "script/SqSafePtr.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

namespace {

// One way a script can delete items. Rows pairs each kind with each callback, so every kind runs
// once from inside every callback the scene raises.
struct DeletionKind {
    // Becomes the suffix of the test name in RowName, so it keeps to letters and digits.
    const char* name;
    // Squirrel statements; i is the acting item's handle (null for the
    // scene's own callbacks when "a" is gone).
    const char* action;
    // Only from the callbacks a replay raises: elsewhere it changes nothing
    // the scene holds.
    bool replayOnly = false;
};

// There are eleven kinds. Only Samples is marked replayOnly, so the other ten meet all sixteen
// callbacks. Samples meets only the two "replay_" callbacks.
const DeletionKind Kinds[] = {
    {"OwnItem", "SceneDeleteItem(g_scene, i);"},
    {"OwnItemFlushed", "SceneDeleteItem(g_scene, i); SceneFlushDeletionQueue(g_scene);"},
    {"OtherItems", "DeleteOthers(i);"},
    {"OtherItemsFlushed", "DeleteOthers(i); SceneFlushDeletionQueue(g_scene);"},
    {"AllLights", "SceneDeleteAllLights(g_scene);"},
    {"Content", "SceneDeleteContent(g_scene);"},
    {"Reset", "SceneReset(g_scene);"},
    {"End", "SceneEnd(g_scene);"},
    {"EndThenContent", "SceneEnd(g_scene); SceneDeleteContent(g_scene);"},
    // Every member's "OnActivate" asks for the group's deletion again.
    {"Group", "g_regroup = true; DeleteGroup();"},
    {"Samples", "SceneRecordDropOlderSamples(g_record, -1000.0);", true},
};

// The callbacks, by the word each prints before the item's name; a replay
// step raises those starting with "replay_".
const char* const Callbacks[] = {
    "setup", "reset", "update", "logic", "trigger", "step", "sleep", "collision", "collisionex",
    "activate", "delete", "scene_update", "scene_render_done", "scene_render_ui", "replay_update", "replay_activate",
};

// rfind from position 0 matches only at the start, so this is a prefix test. "replay_update" gives
// true; "update" and "scene_update" give false.
bool IsReplay(const std::string& callback)
{
    return callback.rfind("replay_", 0) == 0;
}

// One test parameter. The kind is held by value, and its strings are literals, so a row stays
// usable after Rows returns.
struct Row {
    const char* callback;
    DeletionKind kind;
};

// Found by argument-dependent lookup, so a failing row prints as "callback / kind" rather than as
// raw bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.callback << " / " << row.kind.name;
}

// The rows are ordered callback first, then kind. That gives sixteen callbacks times ten general
// kinds, plus the two replay callbacks with Samples, so 162 rows in all.
std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const char* callback : Callbacks) {
        for (const DeletionKind& kind : Kinds) {
            // A kind that is not replay-only goes with every callback; a replay-only kind goes
            // only with callbacks starting "replay_".
            if (!kind.replayOnly || IsReplay(callback))
                rows.push_back(Row{callback, kind});
        }
    }
    return rows;
}

// Builds the test name from the row, in camel case. Each underscore-separated word of the callback
// is capitalised and the underscores are dropped. For example, "scene_render_done" with "Content"
// becomes "SceneRenderDone_Content".
std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name;
    // Starts true so the first letter of the callback is capitalised too.
    bool upper = true;
    for (const char* c = info.param.callback; *c != '\0'; ++c) {
        // The underscore itself is left out and only marks the next letter for capitals.
        if (*c == '_') {
            upper = true;
            continue;
        }
        // The cast to unsigned char keeps std::toupper defined for any byte value.
        name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    // Joins callback and kind with an underscore, which gtest accepts in parameter names.
    return name + "_" + info.param.kind.name;
}

// Every callback prints "<word> <item>" and hands over to Act, which runs the
// row's action once, from the row's callback.
std::string ScriptFor(const Row& row)
{
    // The Actor class below defines only one of OnCollision and OnCollisionEx, chosen by this
    // flag. In a "collisionex" row, no "collision" line is printed by Actor.
    const bool ex = std::string(row.callback) == "collisionex";
    // Act prints every call it receives. It runs the row's action only on the first call whose
    // word equals g_target; g_done stops any later run. It prints "acted" first, so the test can
    // tell the action ran. During adds "replay_" while the fixture has set g_replaying. The
    // scene-level World callbacks pass First(), which is a's handle, or null once a is gone.
    return std::string("g_target <- \"") + row.callback + "\";\n" +
           "g_done <- false;\n"
           "g_regroup <- false;\n"
           "g_replaying <- false;\n"
           "function DeleteOthers(i) {\n"
           "  local own = i != null ? ItemGetName(i) : \"\";\n"
           "  foreach (o in SceneGetItemList(g_scene))\n"
           "    if (ItemGetName(o) != own) SceneDeleteItem(g_scene, o);\n"
           "}\n"
           "function DeleteGroup() {\n"
           "  local all = SceneFindGroup(g_scene, \"all\");\n"
           "  if (ObjectIsValid(all)) SceneDeleteGroup(g_scene, all);\n"
           "}\n"
           "function During(word) { return g_replaying ? \"replay_\" + word : word; }\n"
           "function Act(i, word) {\n"
           "  print(word + \" \" + (i != null ? ItemGetName(i) : \"-\"));\n"
           "  if (g_done || word != g_target) return;\n"
           "  g_done = true;\n"
           "  print(\"acted\");\n  " +
           row.kind.action +
           "\n}\n"
           "function First() { local a = SceneFindItem(g_scene, \"a\"); return ObjectIsValid(a) ? a : null; }\n"
           "class Actor {\n"
           "  function OnSetup(i) { Act(i, \"setup\"); }\n"
           "  function OnReset(i) { Act(i, \"reset\"); }\n"
           "  function OnUpdate(i) { Act(i, During(\"update\")); }\n"
           "  function OnLogicUpdate(i, period) { Act(i, \"logic\"); }\n"
           "  function OnTrigger(i, t) { Act(i, \"trigger\"); }\n"
           "  function OnPhysicStep(i, stepped) { Act(i, \"step\"); }\n"
           "  function OnPhysicSleepStep(i) { Act(i, \"sleep\"); }\n" +
           (ex ? "  function OnCollisionEx(i, other, contact, first) { Act(i, \"collisionex\"); }\n"
               : "  function OnCollision(i, other) { Act(i, \"collision\"); }\n") +
           "  function OnActivate(i, on) {\n"
           "    Act(i, During(\"activate\"));\n"
           "    if (g_regroup) DeleteGroup();\n"
           "  }\n"
           "  function OnDelete(i) { Act(i, \"delete\"); }\n"
           "}\n"
           "class World {\n"
           "  function OnUpdate(s) { Act(First(), \"scene_update\"); }\n"
           "  function OnRenderDone(s) { Act(First(), \"scene_render_done\"); }\n"
           "  function OnRenderUI(s) { Act(First(), \"scene_render_ui\"); }\n"
           "}\n";
}

// Binds an item to the Actor class of actor.nut; every scripted item in SceneFor uses it.
std::string Actor()
{
    return "<ScriptUnit=<Script=\"actor.nut\"><Class=\"Actor\">>";
}

// A unit cuboid with the given mass. std::to_string writes the mass with six decimals, so a mass
// of 1 becomes "<Mass=1.000000>". With rigid set, a rigid-mode TauItem follows the collision item.
std::string Body(float mass, bool rigid)
{
    return "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=1><Y=1><Z=1>><Mass=" +
           std::to_string(mass) + ">>>>" + (rigid ? "<TauItem=<Mode=<Rigid>>>" : "");
}

// std::to_string writes six decimals, so At(0.5f, 0, 0) gives
// "<X=0.500000><Y=0.000000><Z=0.000000>".
std::string At(float x, float y, float z)
{
    return "<Position=<X=" + std::to_string(x) + "><Y=" + std::to_string(y) + "><Z=" + std::to_string(z) + ">>";
}

// a and b overlap inside the trigger and step with the physics; c sleeps
// far away; the lamp and the trigger run the same script; the group "all"
// holds every scripted item.
std::string SceneFor()
{
    // Only a and b get ScriptLogicFq=1000, so logic callbacks come from those two. The camera
    // "eye" carries no script and prints nothing.
    const std::string items =
        ItemTag("MCamera", "eye", 0) + ItemTag("MObject", "a", 1, "<ScriptLogicFq=1000>" + Body(1, true) + Actor()) +
        ItemTag("MObject", "b", 2, "<ScriptLogicFq=1000>" + Body(1, true) + Actor(), At(0.5f, 0, 0)) +
        ItemTag("MObject", "c", 3, Body(1, true) + Actor(), At(50, 0, 0)) +
        ItemTag("MLight", "lamp", 4, Actor(), At(0, 5, 0)) + ItemTag("Trigger", "gate", 5, Actor());
    // The group lists the items by UId 1 to 5. The scene-level ScriptUnit binds World, which
    // raises the "scene_" callbacks with First() as the acting item.
    return SceneText(items, " <Groups=<Group=<Id=\"all\"><Item=1><Item=2><Item=3><Item=4><Item=5>>>\n"
                            " <ScriptUnit=<Script=\"actor.nut\"><Class=\"World\">>\n");
}

// Whatever the callback does, the run goes on: no item is destroyed twice,
// and nothing is called on an item once its "OnDelete" ran.
class SceneCallbackDeletion : public SceneFixture, public ::testing::WithParamInterface<Row> {
protected:
    // One frame: an update, then a full render pass, then the UI pass. The renderer's item stack
    // is emptied at the end, so the next frame starts with nothing pushed.
    void Frame()
    {
        scene->Update(zScene::UpdateAll);
        scene->RenderSetup(zScene::RenderFlagClear);
        scene->RenderToQueue(0);
        renderer->RenderQueue();
        scene->RenderUI(0);
        renderer->ResetItemStack();
    }
    // Sets the root-table g_replaying that the script created with "<-". sq_set pops the key and
    // the value and writes into the root table at -3; it only updates an existing slot. The final
    // pop removes the root table.
    void SetReplaying(bool replaying)
    {
        sq_pushroottable(v);
        sq_pushstring(v, "g_replaying", -1);
        sq_pushbool(v, replaying ? SQTrue : SQFalse);
        sq_set(v, -3);
        sq_pop(v, 1);
    }
    // A replay step of the scene as recorded at set-up, b inactive since:
    // it raises b's "OnActivate" and every item's "OnUpdate".
    void ReplayStep(zSceneRecord& record)
    {
        // If b was already deleted, there is nothing to deactivate and the replay has no inactive
        // item to bring back.
        if (zMItem* b = scene->FindObject("b"))
            b->Activate(false, false);
        // The flag is raised only around Replay, so callbacks raised by that call print "replay_"
        // words. Callbacks from StartReplay or EndReplay print the plain words.
        ASSERT_TRUE(scene->StartReplay(&record));
        SetReplaying(true);
        scene->Replay(&record, record.Last()->time);
        SetReplaying(false);
        scene->EndReplay(&record);
    }
};

TEST_P(SceneCallbackDeletion, RunGoesOnOverWhatIsLeft)
{
    const Row& row = GetParam();
    dir.Write("actor.nut", ScriptFor(row));
    ASSERT_TRUE(ReadScene("walk.zml", SceneFor()));
    // The record lives for the whole test. It is published as g_record before Start, so the
    // Samples action can reach it from any callback.
    zSceneRecord record;
    sq_pushroottable(v);
    sq_pushstring(v, "g_record", -1);
    SqPushSafePtr(v, &record, SqPtrSceneRecord);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    Start(166);
    // Putting c to sleep gives the sleep-step callback an item to come from.
    if (zMItem* c = scene->FindObject("c"))
        scene->physics.SleepItem(&c->body);
    const std::string callback(row.callback);
    // For these two rows the test deletes a itself, so the delete and activate callbacks come from
    // that deletion. The row's action then runs inside it.
    if (callback == "delete" || callback == "activate") {
        if (zMItem* a = scene->FindObject("a"))
            scene->DeleteItem(a);
    }
    // Replay rows snapshot the scene right after set-up and replay one step before the ordinary
    // frames.
    if (IsReplay(callback)) {
        ASSERT_TRUE(scene->SnapshotToRecord(&record));
        ReplayStep(record);
    }
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    // Destroying the scene lets every item still present hear its "OnDelete" from the scene's own
    // teardown. The check below needs that.
    scene.reset();

    const std::vector<std::string> lines = ScriptLines();
    std::map<std::string, size_t> deletedAt;
    std::map<std::string, size_t> seen;
    for (size_t at = 0; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        // Lines with no space, such as "acted", name no item and are skipped.
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string word = line.substr(0, space);
        const std::string name = line.substr(space + 1);
        // Scene-level lines name a or "-", not the item whose callback ran, so they are left out
        // of the per-item checks.
        if (word.rfind("scene_", 0) == 0)
            continue;
        // emplace keeps only the first line at which each name appears.
        seen.emplace(name, at);
        const auto gone = deletedAt.find(name);
        if (word == "delete") {
            // The streamed message is built only when the expectation fails, that is, when gone
            // points at an entry, so gone->second is read only then.
            EXPECT_TRUE(gone == deletedAt.end()) << name << " deleted twice, at lines " << gone->second << " and "
                                                 << at;
            deletedAt.emplace(name, at);
        } else {
            // Any word other than "delete" for a name already deleted means a callback reached an
            // item after its "OnDelete".
            EXPECT_TRUE(gone == deletedAt.end()) << "'" << line << "' at line " << at << " after " << name
                                                 << " was deleted";
        }
    }
    // Every item whose script ran heard its "OnDelete", from the row's
    // deletion or from the scene's own.
    for (const auto& [name, at] : seen)
        EXPECT_EQ(deletedAt.count(name), 1u) << name << " first seen at line " << at;
    // Without this, a row whose callback never fired would pass having tested nothing.
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "acted") != lines.end()) << "the row's callback never ran";
}

INSTANTIATE_TEST_SUITE_P(EveryCallbackEveryKind, SceneCallbackDeletion, ::testing::ValuesIn(Rows()), RowName);

// A light deleted by name or with all the others is gone within the call that
// deletes it, from set-up as from inside the update; one deleted as an item
// waits in the queue like any item.
struct LightCase {
    // Used as the test name suffix.
    const char* name;
    const char* deletion;
    // The text expected after "setup " and "update ". ByName and All expect the light already
    // gone; AsItem expects it still found, listed once, and its handle still valid, because the
    // deletion is only queued.
    const char* seen;
};

const LightCase LightCases[] = {
    {"ByName", "SceneDeleteLight(g_scene, name);", "found false listed 0 handle false"},
    {"All", "SceneDeleteAllLights(g_scene);", "found false listed 0 handle false"},
    {"AsItem", "SceneDeleteItem(g_scene, SceneFindItem(g_scene, name));", "found true listed 1 handle true"},
};

void PrintTo(const LightCase& c, std::ostream* os)
{
    *os << c.name;
}

class SceneLightDeletion : public SceneFixture, public ::testing::WithParamInterface<LightCase> {};

TEST_P(SceneLightDeletion, GoneWithinTheCall)
{
    // Check adds a fresh light named after its caller, deletes it by the case's way, and reports
    // whether it can still be found, how often it is listed, and whether the handle still holds.
    dir.Write("watch.nut", std::string("function Check(where) {\n"
                                       "  local name = \"fresh_\" + where;\n"
                                       "  local light = SceneAddLight(g_scene, name);\n  ") +
                               GetParam().deletion +
                               "\n  local found = ObjectIsValid(SceneFindItem(g_scene, name));\n"
                               "  local listed = 0;\n"
                               "  foreach (o in SceneGetItemList(g_scene)) if (ItemGetName(o) == name) ++listed;\n"
                               "  print(where + \" found \" + found + \" listed \" + listed + \" handle \" +\n"
                               "        ObjectIsValid(light));\n"
                               "}\n"
                               "g_updated <- false;\n"
                               "class Watcher {\n"
                               "  function OnSetup(i) { Check(\"setup\"); }\n"
                               "  function OnUpdate(i) { if (!g_updated) { g_updated = true; Check(\"update\"); } }\n"
                               "}\n");
    ASSERT_TRUE(ReadScene("lights.zml",
                          SceneText(ItemTag("MCamera", "eye", 0) +
                                    ItemTag("MObject", "w", 1, "<ScriptUnit=<Script=\"watch.nut\"><Class=\"Watcher\">>"))));
    Start(166);
    // One update is enough: g_updated lets OnUpdate call Check only the first time.
    scene->Update(zScene::UpdateAll);
    const std::string seen(GetParam().seen);
    // Exactly two lines, setup first, each matching the case. Text() is shown on failure.
    EXPECT_EQ(ScriptLines(), (std::vector<std::string>{"setup " + seen, "update " + seen})) << Text();
}

INSTANTIATE_TEST_SUITE_P(Deletions, SceneLightDeletion, ::testing::ValuesIn(LightCases),
                         [](const ::testing::TestParamInfo<LightCase>& info) { return std::string(info.param.name); });

// "SceneDeleteItem" and "SceneDeleteGroup" given another scene's item or
// group refuse it with a line and leave it alone: no queue may keep an item
// its own scene then destroys.
struct ForeignCase {
    // Used as the test name suffix.
    const char* name;
    // Whether the home scene is destroyed whole, or only item a is destroyed, after the refused
    // deletion.
    bool sceneDeleted;
    const char* deletion;
    const char* refusal;
};

void PrintTo(const ForeignCase& c, std::ostream* os)
{
    *os << c.name;
}

class SceneForeignDeletion : public SceneFixture, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(SceneForeignDeletion, RefusedAndHarmless)
{
    ASSERT_TRUE(ReadScene("home.zml", SceneText(ItemTag("MCamera", "eye", 0) + ItemTag("MObject", "a", 1),
                                                " <Groups=<Group=<Id=\"pair\"><Item=1>>>\n")));
    Start(166);
    // A second scene on the same core and master. It is handed to the script as g_other, so the
    // deletion goes through it.
    zScene other(&core, &master);
    sq_pushroottable(v);
    sq_pushstring(v, "g_other", -1);
    SqPushSafePtr(v, &other, SqPtrScene);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    ASSERT_TRUE(Load("foreign.nut", std::string("g_a <- SceneFindItem(g_scene, \"a\");\n") + GetParam().deletion +
                                        "\nprint(\"active \" + ItemIsActive(g_a));\n"));
    // The refusal line must appear exactly once.
    EXPECT_EQ(Count(GetParam().refusal), 1u) << Text();
    // A refused group deletion leaves the group in its own scene.
    EXPECT_NE(scene->FindGroup("pair"), nullptr);
    if (GetParam().sceneDeleted) {
        scene.reset();
    } else {
        zMItem* a = scene->FindObject("a");
        ASSERT_NE(a, nullptr);
        scene->DestroyItem(a);
    }
    // Flushing the other scene only after a is destroyed would reach a destroyed item if the
    // refused deletion had queued it.
    other.FlushDeletionQueue();
    // The script's line shows a still active straight after the refused call.
    EXPECT_EQ(ScriptLines(), (std::vector<std::string>{"active true"}));
    EXPECT_TRUE(other.deletionQueue.empty());
}

const char* const ForeignItem = "SceneDeleteItem(g_other, g_a);";
const char* const ItemRefusal = "Cannot delete item 'a': it belongs to another scene.";
const char* const ForeignGroup = "SceneDeleteGroup(g_other, SceneFindGroup(g_scene, \"pair\"));";
const char* const GroupRefusal = "Cannot delete group 'pair': it belongs to another scene.";

INSTANTIATE_TEST_SUITE_P(Targets, SceneForeignDeletion,
                         ::testing::Values(ForeignCase{"ItemDestroyed", false, ForeignItem, ItemRefusal},
                                           ForeignCase{"SceneDeleted", true, ForeignItem, ItemRefusal},
                                           ForeignCase{"GroupItemDestroyed", false, ForeignGroup, GroupRefusal},
                                           ForeignCase{"GroupSceneDeleted", true, ForeignGroup, GroupRefusal}),
                         [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });


// Objects pushed for the frame and then destroyed by "OnRenderDone" are off
// the renderer's stack before it draws.
struct RenderCase {
    const char* name;
    const char* action;
    // Names expected from renderer->Pushed(), in order.
    std::vector<std::string> drawn;
};

void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

class SceneRenderDeletion : public SceneFixture, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(SceneRenderDeletion, DestroyedObjectsAreNotDrawn)
{
    // The cube geometry is copied into the test directory so the three objects can load it.
    std::ifstream in(std::string(TAVRIN_TEST_DATA) + "/scenes/cube.zml", std::ios::binary);
    std::stringstream cube;
    cube << in.rdbuf();
    dir.Write("cube.zml", cube.str());
    dir.Write("render.nut", std::string("class World {\n  function OnRenderDone(s) { ") + GetParam().action +
                                " }\n}\n");
    const std::string object = "<Object=<Geometry=\"cube.zml\">>";
    // Three objects share the cube geometry, and World's OnRenderDone runs the case's action.
    ASSERT_TRUE(ReadScene(
        "render.zml",
        SceneText(ItemTag("MCamera", "eye", 0, "", At(0, 0, -5)) +
                      "  <MObject=<MItem=<Id=\"one\"><UId=1><Active>>" + object + ">\n" +
                      "  <MObject=<MItem=<Id=\"two\"><UId=2><Active>>" + object + ">\n" +
                      "  <MObject=<MItem=<Id=\"three\"><UId=3><Active>>" + object + ">\n",
                  " <ScriptUnit=<Script=\"render.nut\"><Class=\"World\">>\n")));
    Start();
    // The stack is reset after RenderSetup and before RenderToQueue, so only this pass's pushes
    // are counted.
    scene->RenderSetup(zScene::RenderFlagClear);
    renderer->ResetItemStack();
    scene->RenderToQueue(0);
    renderer->SortItemStack();
    // OneFlushed expects "one" and "three", and Content expects nothing. Queued expects all three,
    // since the deletion waits in the queue and nothing is destroyed yet.
    EXPECT_EQ(renderer->Pushed(), GetParam().drawn);
    // After sorting, the entries' values must be a permutation of 0 to count−1. With "one" and
    // "three" left, the sorted values are {0, 1}.
    std::vector<int32_t> order;
    for (int32_t k = 0; k < renderer->itemStackCount; ++k)
        order.push_back(renderer->sortArray[k].value);
    std::sort(order.begin(), order.end());
    for (int32_t k = 0; k < int32_t(order.size()); ++k)
        EXPECT_EQ(order[k], k) << "the sorted entries no longer name each pushed object once";
}

INSTANTIATE_TEST_SUITE_P(
    Deletions, SceneRenderDeletion,
    ::testing::Values(
        RenderCase{"OneFlushed",
                   "SceneDeleteItem(g_scene, SceneFindItem(g_scene, \"two\")); SceneFlushDeletionQueue(g_scene);",
                   {"one", "three"}},
        RenderCase{"Content", "SceneDeleteContent(g_scene);", {}},
        RenderCase{"Queued", "SceneDeleteItem(g_scene, SceneFindItem(g_scene, \"two\"));", {"one", "two", "three"}}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// An update asked for by a step callback runs without the physics: the world
// does not step inside its own step.
class SceneStepNesting : public SceneFixture {};

TEST_F(SceneStepNesting, UpdateFromAStepCallbackDoesNotStep)
{
    // g_depth is raised around the nested SceneUpdate. A step callback raised inside it would
    // print "step at depth 1", and the guard then stops any deeper nesting.
    dir.Write("nested.nut", "g_depth <- 0;\n"
                            "class Stepper {\n"
                            "  function OnPhysicStep(i, stepped) {\n"
                            "    print(\"step at depth \" + g_depth);\n"
                            "    if (g_depth > 0) return;\n"
                            "    ++g_depth; SceneUpdate(g_scene); --g_depth;\n"
                            "  }\n"
                            "}\n");
    ASSERT_TRUE(ReadScene("nested.zml", SceneText(ItemTag("MCamera", "eye", 0) +
                                                  ItemTag("MObject", "box", 1,
                                                          Body(1, true) +
                                                              "<ScriptUnit=<Script=\"nested.nut\"><Class=\"Stepper\">>"))));
    Start(166);
    scene->Update(zScene::UpdateAll);
    const std::vector<std::string> lines = ScriptLines();
    // Ensures the step callback ran at all, so the count below checks something.
    EXPECT_FALSE(lines.empty());
    // No line at depth 1 means the nested update did not step the physics.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "step at depth 1"), 0) << Text();
}

} // namespace
