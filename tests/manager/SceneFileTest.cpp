/*
 * Tests reading and writing whole scenes as ZML. It checks what a read creates, how file UIDs are
 * shifted by the scene's next UID, and which kinds the load flags admit. It also checks that bad
 * entries are reported while the rest is read, and that write-read cycles keep floats, links,
 * groups and instantiated proxies. The SceneFile fixture copies three data scenes into the test
 * directory. Written turns a scene back into text without layout, and Problems and Inventory
 * reduce the log and the item set to comparable strings.
 */
#include "SceneTestSupport.h"

#include "framework/metafile/zMetaTag.h"
#include "physic/dynamics/TauConstraint.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Returns the whole named file from the test data scenes folder, read in binary mode.
std::string DataFile(const std::string& name)
{
    std::ifstream in(std::string(TAVRIN_TEST_DATA) + "/scenes/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SceneFile : public SceneFixture {
protected:
    // Copies the three data scenes into the fixture directory after the base set-up, so tests read
    // them by bare file name.
    void SetUp() override
    {
        SceneFixture::SetUp();
        dir.Write("cube.zml", DataFile("cube.zml"));
        dir.Write("world.zml", DataFile("world.zml"));
        dir.Write("house.zml", DataFile("house.zml"));
    }

    // The scene written as ZML text.
    std::string Written(zScene& from, int32_t flags = zScene::LoadAll, const zGroup* filter = nullptr)
    {
        // The document's root is the scene's own tag, built with the given filter and load flags,
        // so a group or a subset of kinds can be written alone.
        zMetaFile document("out.zml");
        document.AddRootTag(from.AsMetaTag(&document, filter, flags));
        std::string text;
        zMetaParser::SaveText(&document, text);
        // Without the layout, so that tests can look for tag sequences.
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }), text.end());
        return text;
    }

    std::string Problems(size_t from = 0) const
    {
        // Keeps log lines starting with "[!] " or "[*] ", after skipping the first from lines.
        // from counts down on every line, so from = 2 skips the first two. An empty result means
        // nothing was reported.
        std::string out;
        for (const std::string& line : Lines()) {
            if (from-- > 0)
                continue;
            if (line.rfind("[!] ", 0) == 0 || line.rfind("[*] ", 0) == 0)
                out += line + "\n";
        }
        return out;
    }
};

std::string NameOf(const zMItem* item)
{
    // Gives "(none)" both for a null item and for an item whose name holds no string.
    return item != nullptr && item->GetName().Get() != nullptr ? item->GetName().Get() : "(none)";
}

// Every item of a scene as one line: kind, name, UID, world position, proxy
// state and the groups holding it; sorted, so that list order does not count.
std::vector<std::string> Inventory(const zScene& scene)
{
    std::vector<std::string> lines;
    for (const zMItem* item : scene.allItems) {
        const zMatrix4& world = item->GetCoreItem()->worldMatrix;
        std::string line = std::to_string(item->GetKind()) + " " + NameOf(item) + " " + std::to_string(item->uid) +
                           " at " + std::to_string(world.m[3]) + "," + std::to_string(world.m[7]) + "," +
                           std::to_string(world.m[11]) + " proxy " + std::to_string(item->proxy) + "/" +
                           std::to_string(item->proxyDone) + " in";
        std::vector<std::string> groups;
        for (const zGroup* group : item->memberOf)
            groups.push_back(group->GetName().Get());
        std::sort(groups.begin(), groups.end());
        for (const std::string& group : groups)
            line += " " + group;
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// world.zml holds two cameras, two objects, two lights and a trigger: seven items with file UIDs 0
// to 6, so nextUid ends at 7 and each of those UIDs resolves. The lid links to the cube and the
// gate to the eye. The one constraint anchors the cube's body and targets the lid's.
TEST_F(SceneFile, ReadsEveryPartOfTheWorld)
{
    ASSERT_TRUE(scene->FromMetaFileStoreGroup("world.zml", nullptr, zScene::LoadAll, 0));
    EXPECT_EQ(Problems(), "");
    EXPECT_EQ(scene->cameras.GetCount(), 2);
    EXPECT_EQ(scene->objects.GetCount(), 2);
    EXPECT_EQ(scene->lights.GetCount(), 2);
    EXPECT_EQ(scene->triggers.GetCount(), 1);
    EXPECT_EQ(scene->nextUid, 7);
    for (int uid = 0; uid < 7; ++uid)
        EXPECT_NE(scene->FindFromUid(uid), nullptr) << uid;

    zMItem* lid = scene->Find("lid");
    zMItem* cube = scene->Find("cube");
    ASSERT_NE(lid, nullptr);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(lid->GetCoreItem()->link, cube->GetCoreItem());
    EXPECT_EQ(scene->Find("gate")->GetCoreItem()->link, scene->Find("eye")->GetCoreItem());
    // World matrices are computed at the end of the read: the lid sits on the cube.
    EXPECT_FLOAT_EQ(lid->GetCoreItem()->worldMatrix.m[7], 1.6f);

    zGroup* box = scene->FindGroup("box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetItemCount(), 2);
    EXPECT_EQ(scene->FindGroup("lights")->GetItemCount(), 2);
    ASSERT_EQ(scene->physics.constraints.GetCount(), 1);
    TauConstraint* hold = static_cast<TauConstraint*>(scene->physics.constraints.GetFirst());
    EXPECT_EQ(hold->anchor, &cube->body);
    EXPECT_EQ(hold->target, &lid->body);
    EXPECT_EQ(scene->aiWorld.GetPathCount(), 1);

    EXPECT_FLOAT_EQ(scene->backgroundColor.g, 0.2f);
    EXPECT_FLOAT_EQ(scene->ambientIntensity, 0.5f);
    EXPECT_FLOAT_EQ(scene->targetExposure, 0.4f);
    EXPECT_FLOAT_EQ(scene->visualisationScale, 2.0f);
    EXPECT_FLOAT_EQ(scene->fogFar, 100.0f);
    EXPECT_FLOAT_EQ(scene->physics.Frequency, 60.0f);
    EXPECT_EQ(scene->collision.GetSAPCapacity(), 128u);
    EXPECT_EQ(scene->currentCamera, &scene->FindCamera("spare")->camera);
    EXPECT_EQ(scene->scenePath, "world.zml");
}

TEST_F(SceneFile, WriteReadWriteGivesTheSameFile)
{
    // passes[0] is the original scene written out, and passes[1] and passes[2] each come from
    // reading the previous text back. Equal sizes one pass apart show the same content in another
    // order.
    ASSERT_TRUE(scene->FromMetaFileStoreGroup("world.zml", nullptr, zScene::LoadAll, 0));
    // Motions read their channels to the head of a list and write them in
    // list order, so a path's channels swap at every pass: compare two
    // passes apart.
    std::vector<std::string> passes{Written(*scene)};
    for (int pass = 0; pass < 2; ++pass) {
        dir.Write("again.zml", passes.back());
        zScene copy(&core, &master);
        ASSERT_TRUE(copy.FromMetaFileStoreGroup("again.zml", nullptr, zScene::LoadAll, 0));
        passes.push_back(Written(copy));
    }
    EXPECT_EQ(Problems(), "");
    EXPECT_EQ(passes[2], passes[0]);
    EXPECT_EQ(passes[1].size(), passes[0].size());
    EXPECT_NE(passes[0].find("<VisualisationScale=2.000000>"), std::string::npos);
    EXPECT_NE(passes[0].find("<CurrentCamera=\"spare\">"), std::string::npos);
    // Links are written with file UIDs: item 3, the lid, hangs on item 2, the cube, the same pair
    // the box group lists.
    EXPECT_NE(passes[0].find("<Link=<Item=3><Link=2>>"), std::string::npos);
    EXPECT_NE(passes[0].find("<Group=<Id=\"box\"><Item=2><Item=3>>"), std::string::npos);
}

// Floats six decimals would lose, in the scene's settings, an item, its body
// and a script parameter, come back bit for bit from the scene file; a
// body's default sleep threshold (5.625e-7, kept squared) among them.
TEST_F(SceneFile, FloatsOfEveryPartReadBackExactly)
{
    // Each value is one that six decimals would change: 1e-7 would print as zero, and 1/3,
    // 0.70710678 and the script weight lose bits. The scene goes to disk with SaveFile and into a
    // fresh scene, and is then compared with exact equality.
    ASSERT_TRUE(scene->FromMetaFileStoreGroup("world.zml", nullptr, zScene::LoadAll, 0));
    zMItem* cube = scene->Find("cube");
    ASSERT_NE(cube, nullptr);
    scene->ambientIntensity = 1.0f / 3.0f;
    scene->fogNear = 1e-7f;
    cube->priority = 0.70710678f;
    cube->body.AngularThreshold = 2.5e-7f;
    cube->script.AddParameter("Weight")->SetFloat(3.14159265f);
    const float sleep = cube->body.LinearThreshold;
    ASSERT_EQ(sleep, 5.625e-7f);

    const std::string file = dir.Path("floats.zml");
    ASSERT_TRUE(scene->SaveFile(file.c_str()));
    zScene fresh(&core, &master);
    ASSERT_TRUE(fresh.FromMetaFileStoreGroup(file.c_str(), nullptr, zScene::LoadAll, 0));
    zMItem* copy = fresh.Find("cube");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(fresh.ambientIntensity, 1.0f / 3.0f);
    EXPECT_EQ(fresh.fogNear, 1e-7f);
    EXPECT_EQ(copy->priority, 0.70710678f);
    EXPECT_EQ(copy->body.AngularThreshold, 2.5e-7f);
    EXPECT_EQ(copy->body.LinearThreshold, sleep);
    const auto* weight = copy->script.GetParameters().FindAs<zScriptParameter>(zString("Weight"));
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(weight->GetFloat(), 3.14159265f);
}

TEST_F(SceneFile, ScaleOfOneIsNotWrittenAndResetsOnRead)
{
    // A read without VisualisationScale sets the scale back to 1 instead of keeping 3 from the
    // earlier read, and a scale of 1 leaves the tag out of the written text.
    ASSERT_TRUE(ReadScene("scaled.zml", SceneText("", " <Globals=<VisualisationScale=3>>\n")));
    EXPECT_FLOAT_EQ(scene->visualisationScale, 3.0f);
    ASSERT_TRUE(ReadScene("plain.zml", SceneText("", " <Globals=<FogNear=2>>\n")));
    EXPECT_FLOAT_EQ(scene->visualisationScale, 1.0f);
    EXPECT_EQ(Written(*scene).find("VisualisationScale"), std::string::npos);
}

TEST_F(SceneFile, ReadingTwiceGivesTwoConsistentSets)
{
    // Reading the seven-item file twice shifts the second set by 7, so nextUid reaches 14 and the
    // second cube and lid become 9 and 10. The last constraint may be either pair, since the test
    // fixes no order in the constraint list.
    ASSERT_TRUE(scene->FromMetaFileStoreGroup("world.zml", nullptr, zScene::LoadAll, 0));
    ASSERT_TRUE(scene->FromMetaFileStoreGroup("world.zml", nullptr, zScene::LoadAll, 0));
    EXPECT_EQ(scene->nextUid, 14);
    ASSERT_EQ(scene->objects.GetCount(), 4);
    // The second lid (UID 3 + 7) hangs under the second cube (UID 2 + 7).
    zMItem* lid = scene->FindFromUid(10);
    zMItem* cube = scene->FindFromUid(9);
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(NameOf(lid), "lid");
    EXPECT_EQ(lid->GetCoreItem()->link, cube->GetCoreItem());
    EXPECT_EQ(scene->physics.constraints.GetCount(), 2);
    TauConstraint* second = static_cast<TauConstraint*>(scene->physics.constraints.GetLast());
    EXPECT_TRUE((second->anchor == &cube->body && second->target == &lid->body) ||
                (second->anchor == &scene->FindFromUid(2)->body));
}

TEST_F(SceneFile, UidsAreOffsetByTheScenesNextUid)
{
    // The camera takes UID 0, so nextUid is 1 when the file is read. File UIDs 0, 5 and 7 become
    // 1, 6 and 8, and nextUid becomes 1 + 7 + 1 = 9: past the highest file UID, not the item
    // count.
    scene->AddCamera("first");
    ASSERT_TRUE(ReadScene("sparse.zml", SceneText(ItemTag("Trigger", "a", 0) + ItemTag("Trigger", "b", 5) +
                                                  ItemTag("Trigger", "c", 7))));
    EXPECT_EQ(NameOf(scene->FindFromUid(1)), "a");
    EXPECT_EQ(NameOf(scene->FindFromUid(6)), "b");
    EXPECT_EQ(NameOf(scene->FindFromUid(8)), "c");
    EXPECT_EQ(scene->nextUid, 9);
}

// One load-flag case: the flags passed to the read, the count expected for each kind, and how many
// "Link item masked out" messages it should log.
struct MaskCase {
    const char* name;
    int32_t flags;
    int cameras, objects, lights, triggers;
    size_t maskedLinks;
};

void PrintTo(const MaskCase& c, std::ostream* out)
{
    *out << c.name;
}

class SceneFileFlags : public SceneFile, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(SceneFileFlags, ReadsOnlyTheKindsAskedFor)
{
    const MaskCase& c = GetParam();
    // world.zml has two links, lid to cube and gate to eye. Cameras alone drop both links, while
    // objects alone or cameras with triggers keep one. A link is reported once whenever one of its
    // ends is not read.
    ASSERT_TRUE(scene->FromMetaFileStoreGroup("world.zml", nullptr, c.flags, 0));
    EXPECT_EQ(scene->cameras.GetCount(), c.cameras);
    EXPECT_EQ(scene->objects.GetCount(), c.objects);
    EXPECT_EQ(scene->lights.GetCount(), c.lights);
    EXPECT_EQ(scene->triggers.GetCount(), c.triggers);
    EXPECT_EQ(Count("Link item masked out during import."), c.maskedLinks);
}

INSTANTIATE_TEST_SUITE_P(Flags, SceneFileFlags,
                         ::testing::Values(MaskCase{"CamerasOnly", zScene::LoadCamera, 2, 0, 0, 0, 2},
                                           MaskCase{"ObjectsOnly", zScene::LoadObject, 0, 2, 0, 0, 1},
                                           MaskCase{"CamerasAndTriggers", zScene::LoadCamera | zScene::LoadTrigger, 2,
                                                    0, 0, 1, 1},
                                           MaskCase{"All", zScene::LoadAll, 2, 2, 2, 1, 0}),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

TEST_F(SceneFile, ToolSpecificItemsAreSkippedAndTheirLinksMasked)
{
    // helper carries <ToolSpecific>, so it is not read, and the link from kept to it is reported
    // as masked instead of made.
    ASSERT_TRUE(ReadScene("tool.zml", SceneText(ItemTag("MObject", "kept", 0) +
                                                ItemTag("MObject", "helper", 1, "<ToolSpecific>"),
                                                " <Links=<Link=<Item=0><Link=1>>>\n")));
    EXPECT_EQ(scene->objects.GetCount(), 1);
    EXPECT_EQ(Count("Link item masked out during import."), 1u);
}

TEST_F(SceneFile, BadEntriesAreReportedAndTheRestIsRead)
{
    // Each bad entry yields one message and the read goes on: the unknown Spaceship item, a link
    // with no target, the extra Colour tag, the Anchor tag and a group with no Id. The links
    // naming 2000000000 and -4 are masked, as are 99 and -1 in group g. So g keeps items 0 and 1,
    // and b still links to a.
    const std::string text =
        SceneText(ItemTag("MObject", "a", 0) + "  <Spaceship=1>\n" + ItemTag("MObject", "b", 1),
                  " <Links=\n"
                  "  <Link=<Item=1><Link=0>>\n"
                  "  <Link=<Item=1>>\n"
                  "  <Link=<Item=1><Link=2000000000><Colour=3>>\n"
                  "  <Link=<Item=-4><Link=0>>\n"
                  "  <Anchor=1>\n"
                  " >\n"
                  " <Groups=<Group=<Item=0>><Group=<Id=\"g\"><Item=0><Item=99><Item=-1><Item=1>>>\n");
    ASSERT_TRUE(ReadScene("bad.zml", text));
    EXPECT_EQ(Count("Unexpected <Spaceship> sub-tag in <Items>."), 1u);
    EXPECT_EQ(Count("Incomplete link tag."), 1u);
    EXPECT_EQ(Count("Unexpected <Colour> sub-tag in <Link>."), 1u);
    EXPECT_EQ(Count("Unexpected <Anchor> sub-tag in <Links>."), 1u);
    // UIDs beyond the file's range count as masked, never as indexes.
    EXPECT_EQ(Count("Link item masked out during import."), 2u);
    EXPECT_EQ(Count("Could not read group, no identifier found."), 1u);
    EXPECT_EQ(Count("Group member masked out during import."), 2u);
    EXPECT_EQ(scene->Find("b")->GetCoreItem()->link, scene->Find("a")->GetCoreItem());
    EXPECT_EQ(scene->FindGroup("g")->GetItemCount(), 2);
}

TEST_F(SceneFile, HugeUidsNeitherAllocateNorOverflow)
{
    // The file with UID 2000000000 is read twice. Every scene UID must stay non-negative and
    // distinct, and each far item must link to the near item of its own read.
    const std::string text = SceneText(ItemTag("MObject", "far", 2000000000) + ItemTag("MObject", "near", 3),
                                       " <Links=<Link=<Item=2000000000><Link=3>>>\n"
                                       " <Groups=<Group=<Id=\"g\"><Item=2000000000>>>\n");
    ASSERT_TRUE(ReadScene("huge.zml", text));
    ASSERT_TRUE(ReadScene("huge.zml", text));
    EXPECT_EQ(scene->objects.GetCount(), 4);
    std::vector<int32_t> uids;
    for (zMItem* item : scene->allItems) {
        EXPECT_GE(item->uid, 0);
        uids.push_back(item->uid);
    }
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(std::adjacent_find(uids.begin(), uids.end()), uids.end()) << "UIDs must stay unique";
    // Links and groups still resolve within each read.
    int linked = 0;
    for (zLinkedListEntry* e = scene->objects.GetFirst(); e != nullptr; e = e->next) {
        // Entries of the objects list are cast down through zLinkedListIdEntry to reach the
        // managed object.
        zMObject* object = static_cast<zMObject*>(static_cast<zLinkedListIdEntry*>(e));
        if (NameOf(object) == "far") {
            ASSERT_NE(object->object.link, nullptr);
            EXPECT_EQ(NameOf(zMItem::FromCoreItem(object->object.link)), "near");
            ++linked;
        }
    }
    EXPECT_EQ(linked, 2);
}

TEST_F(SceneFile, DuplicateFileUidsDoNotShareASceneUid)
{
    // Both items claim file UID 1; the second, b, is reported and still gets a scene UID of its
    // own.
    ASSERT_TRUE(ReadScene("twice.zml", SceneText(ItemTag("MObject", "a", 1) + ItemTag("MObject", "b", 1))));
    ASSERT_EQ(scene->allItems.size(), 2u);
    EXPECT_NE(scene->allItems[0]->uid, scene->allItems[1]->uid);
    EXPECT_EQ(Count("Corrupt item 'b' source UID"), 1u);
}

TEST_F(SceneFile, ItemWithoutUidKeepsAFreshOne)
{
    // loose has no UId tag; the read reports it, and the item keeps a UID distinct from b's.
    ASSERT_TRUE(ReadScene("nouid.zml", SceneText("  <MObject=<MItem=<Id=\"loose\"><Active>><Object>>\n" +
                                                 ItemTag("MObject", "b", 0))));
    EXPECT_EQ(Count("Managed item 'loose' UID is invalid."), 1u);
    zMObject* loose = scene->FindObject("loose");
    ASSERT_NE(loose, nullptr);
    EXPECT_GE(loose->uid, 0);
    EXPECT_NE(loose->uid, scene->FindObject("b")->uid);
}

TEST_F(SceneFile, FileWithoutSceneTagFails)
{
    // This text is ZML but has no Scene tag, so the read fails with a message. A missing file
    // fails too, and FromMetaTagStoreGroup refuses a tag whose id is not Scene.
    dir.Write("notascene.zml", "<ZML=1.0>\n<Geometry=<Count=1>>\n");
    EXPECT_FALSE(scene->FromMetaFileStoreGroup("notascene.zml", nullptr, zScene::LoadAll, 0));
    EXPECT_EQ(Count("No <Scene> tag in 'notascene.zml'."), 1u);
    EXPECT_FALSE(scene->FromMetaFileStoreGroup("absent.zml", nullptr, zScene::LoadAll, 0));

    zMetaTag wrong("Environment");
    EXPECT_FALSE(scene->FromMetaTagStoreGroup(nullptr, &wrong, nullptr, zScene::LoadAll, 0));
    EXPECT_EQ(Count("Could not parse scene. Root tag id is incorrect (Environment)."), 1u);
}

TEST_F(SceneFile, ShaderLibrariesWaitForARenderer)
{
    // asked is static so the capture-free lambda set as the hook can reach it. Reading keeps the
    // two string includes, skips Include=3 and calls no hook. Registering with a renderer then
    // reports each library in file order, and the hook is put back right after.
    static std::vector<std::string> asked;
    asked.clear();
    const zResourceMissingHook saved = GlobalShaderLibraryMissingHook;
    GlobalShaderLibraryMissingHook = [](zString& path) { asked.push_back(path.Get() != nullptr ? path.Get() : ""); };
    ASSERT_TRUE(ReadScene("shaded.zml", "<ZML=1.0>\n<Scene=<Shader=<Include=\"lib_a.zml\"><Include=3><Include=\"lib_b.zml\">>>\n"));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(scene->shaderIncludes.GetCount(), 2);
    scene->RegisterAsPropertyCallback(renderer.get());
    GlobalShaderLibraryMissingHook = saved;
    EXPECT_EQ(asked, (std::vector<std::string>{"lib_a.zml", "lib_b.zml"}));
    EXPECT_NE(Written(*scene).find("<Shader=<Include=\"lib_a.zml\"><Include=\"lib_b.zml\">>"), std::string::npos);
}

TEST_F(SceneFile, GroupOutputCollectsWhatWasRead)
{
    // Passing a group pointer collects the read into a group named after the file, with seven
    // items and one constraint, and logs that summary. Globals are left out of the flags, so
    // targetExposure stays 0.25 instead of the file's 0.4. Writing with the group as filter then
    // drops Globals and Groups but keeps the link.
    zGroup* group = nullptr;
    ASSERT_TRUE(scene->FromMetaFileStoreGroup("world.zml", &group, zScene::LoadAll & ~zScene::LoadGlobals, 0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetName(), "world.zml");
    EXPECT_EQ(group->GetItemCount(), 7);
    EXPECT_EQ(group->GetConstraintCount(), 1);
    EXPECT_EQ(Count("Group 'world.zml': 7 item(s), 1 constraint(s)."), 1u);
    // Globals are read into a group only when asked.
    EXPECT_FLOAT_EQ(scene->targetExposure, 0.25f);

    // Writing the group alone gives its items, links and skins only.
    const std::string text = Written(*scene, zScene::LoadAll, group);
    EXPECT_EQ(text.find("<Globals="), std::string::npos);
    EXPECT_EQ(text.find("<Groups="), std::string::npos);
    EXPECT_NE(text.find("<Link=<Item=3><Link=2>>"), std::string::npos);
}

// A scene saved after its set-up holds its proxies' content and reads back
// into the same scene: the proxies are not instantiated a second time. One
// saved before its set-up instantiates them when it is set up.
TEST_F(SceneFile, ASavedSceneReadsBackWithItsProxiesInstantiatedOnce)
{
    // house.zml is saved once before Setup instantiates its proxies and once after. The set-up
    // scene's inventory and its single constraint are the reference that every later read must
    // match.
    ASSERT_TRUE(scene->FromMetaFileStoreGroup("house.zml", nullptr, zScene::LoadAll, 0));
    const std::string beforeSetUp = dir.Path("before_setup.zml");
    ASSERT_TRUE(scene->SaveFile(beforeSetUp.c_str()));
    scene->Setup(true, 1024);
    const std::vector<std::string> expected = Inventory(*scene);
    // The porch's two objects, the attic's seven items, the proxies and the view.
    ASSERT_EQ(expected.size(), 13u);
    const int32_t constraints = scene->physics.constraints.GetCount();
    ASSERT_EQ(constraints, 1);

    struct Case {
        const char* name;
        std::string file;
        int cycles;
    };
    const Case cases[] = {
        {"saved after set-up, three cycles", dir.Path("after_setup.zml"), 3},
        {"saved before set-up", beforeSetUp, 1},
    };
    ASSERT_TRUE(scene->SaveFile(cases[0].file.c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.file;
        // Each cycle reads the previous cycle's file into a fresh scene, sets it up and saves it
        // again. Three generations of the after-set-up file must keep the same items and
        // constraint count.
        for (int cycle = 0; cycle < c.cycles; ++cycle) {
            SCOPED_TRACE(cycle);
            zScene fresh(&core, &master);
            ASSERT_TRUE(fresh.FromMetaFileStoreGroup(file.c_str(), nullptr, zScene::LoadAll, 0));
            fresh.Setup(true, 1024);
            EXPECT_EQ(Inventory(fresh), expected);
            EXPECT_EQ(fresh.physics.constraints.GetCount(), constraints);
            file = dir.Path("cycle" + std::to_string(cycle) + ".zml");
            ASSERT_TRUE(fresh.SaveFile(file.c_str()));
        }
    }
    // Only the first set-up met the missing file.
    EXPECT_EQ(Count("Proxy item could not spawn 'missing.zml', failed to load file."), 2u);
}

} // namespace

