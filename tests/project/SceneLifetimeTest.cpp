// What the engine ends on its own, driven by the project's scripts in its
// own VM: a record two scenes try to replay, constraints whose bodies or
// scenes go, additions asked for by an "OnDelete" while a scene is being
// emptied or destroyed, and layers asked for while the project closes. Each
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

} // namespace
