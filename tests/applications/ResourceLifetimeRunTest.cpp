// What a script deletes while the engine still uses it, through the built
// executable: resources deleted one by one, all at once or with the set that
// holds them, and scenes a ray tracer was given deleted, unloaded or changed.
// Each case sets a reference up, takes its target away on the next frame, then
// draws, steps or traces on; the run must go on normally to its end (under
// AddressSanitizer a read of the freed target ends it at once).
#include "RunTavrin.h"
#include "TestTone.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string Data = std::string(TAVRIN_TEST_DATA) + "/applications/";

// A 4 x 4 quad facing the camera; its one material shows tex.bmp when
// textured.
std::string Quad(const char* material)
{
    return std::string("<ZML=1.0>\n<Geometry=<Materials=<Material=<Id=\"skin\"><RenderMask=<Lit><DoubleSided>>")
         + material
         + ">>"
           "<AVertex=<Count=4><Data=<V=<X=-2.0><Y=-2.0><Z=0.0>><V=<X=2.0><Y=-2.0><Z=0.0>>"
           "<V=<X=2.0><Y=2.0><Z=0.0>><V=<X=-2.0><Y=2.0><Z=0.0>>>>"
           "<APolygon=<Count=1><BindingCount=4><Data=<P=<Count=4><Material=0><Index=0><Index=1><Index=2><Index=3>>>>"
           "<AUV=<Count=1><Data=<Value=<U=0.0><V=0.0>><Value=<U=1.0><V=0.0>><Value=<U=1.0><V=1.0>>"
           "<Value=<U=0.0><V=1.0>>>>>\n";
}

const char* const TexturedStage = "<TextureStage=<Index=0><Channel=\"Diffuse\"><Texture=\"tex.bmp\"><Active=1><UV=0>>";

// The items every scene here has: a camera looking at the textured quad, a
// point light, and a spot light with a projection map.
const std::string Items =
    "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=<Position=<X=0><Y=0><Z=-6>>>>>"
    "<MLight=<MItem=<Id=\"sun\"><UId=1><Active>><Light=<Range=100><Item=<Position=<X=-1><Y=2><Z=-5>>>>>"
    "<MLight=<MItem=<Id=\"spot\"><UId=2><Active>><Light=<Type=\"Spot\"><Range=100><ProjectionMap=\"proj.bmp\">"
    "<Item=<Position=<X=0><Y=0><Z=-4>>>>>"
    "<MObject=<MItem=<Id=\"box\"><UId=3><Active>><Object=<Geometry=\"quad.zml\">>>";

// A body whose collision shape is the plain quad's mesh, and a ball above it.
const std::string Bodies =
    "<MObject=<MItem=<Id=\"floor\"><UId=4><Active><GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Mesh\">"
    "<Mesh=\"plain.zml\">>>>><Object=<Item=<Position=<X=0><Y=-3><Z=0>>>>>"
    "<MObject=<MItem=<Id=\"ball\"><UId=5><Active><GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Sphere\">"
    "<Radius=0.5><Mass=1>>>>><Object=<Item=<Position=<X=0><Y=-2><Z=0>>>>>";

// The scene script: frame 1 runs the case's set-up, frame 2 takes the target
// away, frame 3 looks at what is left; the frames draw and step throughout,
// and the run ends after frame 5.
std::string Script(const std::string& setUp, const std::string& takeAway, const std::string& after)
{
    return "class Life {\n"
           "    frame = 0;\n"
           "    kept = null;\n"
           "    tracer = null;\n"
           "    function OnUpdate(s) {\n"
           "        frame++;\n"
           "        local box = SceneFindItem(s, \"box\");\n"
           "        if (frame == 1) {\n" + setUp + "\n}\n"
           "        if (frame == 2) {\n" + takeAway + "\n}\n"
           "        if (frame == 3) {\n" + after + "\n}\n"
           "        if (frame == 5) { print(\"ran on\"); SceneEnd(s); }\n"
           "    }\n"
           "}\n";
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files of a case: the two quads, their pictures, the scene without a
// script that the ray tracer is given, and the running scene, with the two
// bodies when asked.
void WriteScene(TempDir& dir, const std::string& script, bool bodies = false)
{
    const std::string picture = ReadFile(Data + "retexture.bmp");
    dir.Write("tex.bmp", picture);
    dir.Write("proj.bmp", picture);
    dir.Write("quad.zml", Quad(TexturedStage));
    dir.Write("plain.zml", Quad(""));
    dir.Write("stage.zms", "<ZML=1.0>\n<Scene=<Items=" + Items + ">>\n");
    dir.Write("life.zms", "<ZML=1.0>\n<Scene=<Items=" + Items + (bodies ? Bodies : "")
                              + "><ScriptUnit=<Script=\"life.nut\"><Class=\"Life\">>>\n");
    dir.Write("life.nut", script);
    WriteTone(dir.Path() + "/tone.wav");
}

// Mesa keeps allocations for the life of the library: the GL runs check
// addresses, not leaks, as the other GL runs do.
TavrinRun RunScene(TempDir& dir, const std::vector<std::string>& output)
{
    std::vector<std::string> arguments = {"life.zms", "-f", dir.Path(), "-S", Data, "-S", TAVRIN_BUILD_DATA, "-ignore_esc"};
    arguments.insert(arguments.end(), output.begin(), output.end());
    return RunProgram(dir.Path(), "SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=detect_leaks=0 exec",
                      TAVRIN_EXECUTABLE, arguments);
}

const std::vector<std::string> NoOutput = {"-r", "none", "-m", "none"};
const std::vector<std::string> Deferred = {"-r", "gl2", "-m", "none"};
const std::vector<std::string> SafeMode = {"-r", "gl2", "-safe_mode", "-m", "none"};
// The mix written to a file: every frame reads the channels' sounds.
const std::vector<std::string> Mixed = {"-r", "none", "-m", "file", "mix.wav"};

// A set made current, a resource loaded into it, the old set current again:
// the set's only handle goes when the function returns.
const std::string InScriptSet(const std::string& load)
{
    return "local set = NewResourceManagerSet();\n"
           "local previous = EngineSetResourceManagerSet(g_engine, set);\n" + load + "\n"
           "EngineSetResourceManagerSet(g_engine, previous);\n";
}

const std::string Skin = "GeometryGetMaterialFromIndex(ItemGetGeometry(box), 0)";
const std::string DeleteTexture = "EngineDeleteTexture(g_engine, EngineFindTexture(g_engine, \"tex.bmp\"));";
const std::string DeleteProjection = "EngineDeleteTexture(g_engine, EngineFindTexture(g_engine, \"proj.bmp\"));";
const std::string DeleteAll = "EngineDeleteAllResources(g_engine);";

struct LifetimeCase {
    const char* name;
    std::vector<std::string> output;
    std::string setUp;
    std::string takeAway;
    std::string after;
    // Script lines the case prints before "ran on".
    std::vector<std::string> printed;
    // A line the run logs once; empty: none looked for.
    std::string logged = "";
    // The scene has the two bodies.
    bool bodies = false;
};

std::string CaseName(const testing::TestParamInfo<LifetimeCase>& info)
{
    return info.param.name;
}

void PrintTo(const LifetimeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResourceLifetime : public testing::TestWithParam<LifetimeCase> {};

TEST_P(ResourceLifetime, TheRunGoesOnWithoutTheTarget)
{
    const LifetimeCase& c = GetParam();
    TempDir dir;
    WriteScene(dir, Script(c.setUp, c.takeAway, c.after), c.bodies);
    const TavrinRun run = RunScene(dir, c.output);
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    std::vector<std::string> expected = {"zad.nut runs, define visible false"};
    expected.insert(expected.end(), c.printed.begin(), c.printed.end());
    expected.push_back("ran on");
    EXPECT_EQ(run.ScriptLines(), expected) << run.Text();
    EXPECT_FALSE(run.Has("AddressSanitizer")) << run.Text();
    if (!c.logged.empty()) {
        EXPECT_EQ(run.Count(c.logged), 1) << run.Text();
    }
}

const std::string StartTone = "local mixer = EngineGetMixer(g_engine);\n"
                              "local tone = EngineLoadSound(g_engine, \"tone.wav\");\n"
                              "EngineSetupResources(g_engine);\n"
                              "kept = MixerSoundStart(mixer, tone);\n"
                              "MixerChannelSetLoopMode(mixer, kept, LoopRepeat);";
const std::string ChannelState =
    "print(\"sound \" + ObjectIsValid(MixerChannelGetSound(EngineGetMixer(g_engine), kept)));";

const std::string TextureState = "local t = MaterialChannelGetTexture(" + Skin + ", 1);\n"
                                 "print(\"texture \" + ObjectIsValid(t));\n"
                                 "TextureUpdate(t);";

INSTANTIATE_TEST_SUITE_P(
    Resources, ResourceLifetime,
    testing::Values(
        // An object's geometry: the object draws nothing from then on.
        LifetimeCase{"ObjectGeometryAllDeleted", NoOutput, "", DeleteAll,
                     "print(\"geometry \" + ObjectIsValid(ItemGetGeometry(box)));", {"geometry false"}},
        LifetimeCase{"ObjectGeometryAllDeletedDrawn", Deferred, "", DeleteAll, "", {}},
        LifetimeCase{"ObjectGeometryOfACollectedSet", NoOutput,
                     InScriptSet("ObjectSetGeometry(ItemCastToObject(box), EngineLoadGeometry(g_engine, \"plain.zml\"));"), "",
                     "print(\"geometry \" + ObjectIsValid(ItemGetGeometry(box)));", {"geometry false"}},
        LifetimeCase{"ObjectGeometryOfACollectedSetDrawn", Deferred,
                     InScriptSet("ObjectSetGeometry(ItemCastToObject(box), EngineLoadGeometry(g_engine, \"plain.zml\"));"), "", "", {}},
        // A material's texture stage: the stage draws as one without a texture.
        LifetimeCase{"MaterialTextureDeleted", NoOutput, "", DeleteTexture, TextureState, {"texture false"}},
        LifetimeCase{"MaterialTextureOfACollectedSet", NoOutput,
                     InScriptSet("MaterialChannelSetTexture(" + Skin
                                 + ", EngineLoadTexture(g_engine, \"proj.bmp\"), 1);"),
                     "", TextureState, {"texture false"}},
        // The shader map compiled from the material, in the deferred frame,
        // and the fixed-function stages of safe mode.
        LifetimeCase{"ShaderMapTextureDeleted", Deferred, "", DeleteTexture, "", {}},
        LifetimeCase{"FixedStageTextureDeleted", SafeMode, "", DeleteTexture, "", {}},
        // A spot light's projection map: the light lights without one.
        LifetimeCase{"ProjectionMapDeleted", Deferred, "", DeleteProjection, "", {}},
        // A collision mesh: the shape collides with nothing.
        LifetimeCase{"CollisionMeshAllDeleted", NoOutput, "", DeleteAll, "", {}, "", true},
        // A looping channel's sound: the channel stops.
        LifetimeCase{"ChannelSoundAllDeleted", Mixed, StartTone, DeleteAll, ChannelState, {"sound false"}},
        LifetimeCase{"ChannelSoundOfACollectedSet", Mixed, InScriptSet(StartTone), "", ChannelState, {"sound false"}}),
    CaseName);

// The ray tracer is given a scene, which then goes or changes before the
// trace. A scene that is gone fails the trace with one error; a changed one is
// traced as it is now.
const std::string NewStage = "kept = ProjectNewScene(g_project);\n"
                             "SceneFromFile(kept, \"stage.zms\");\n"
                             "tracer = EngineNewRaytracer(g_engine);\n"
                             "RaytracerSetScene(tracer, kept);";
const std::string Trace = "print(\"trace \" + RaytracerTrace(tracer, \"trace.tga\", 16, 16));";

INSTANTIATE_TEST_SUITE_P(
    Raytracer, ResourceLifetime,
    testing::Values(
        LifetimeCase{"SceneCollected", NoOutput, NewStage, "kept = null;", Trace, {"trace false"},
                     "The scene set to trace was deleted since."},
        LifetimeCase{"ContentDeletedAndReloaded", NoOutput, NewStage,
                     "SceneDeleteContent(kept);\nSceneFlushDeletionQueue(kept);\nSceneFromFile(kept, \"stage.zms\");",
                     Trace, {"trace true"}},
        // Traced at once: the next frame would no longer draw the deleted geometry.
        LifetimeCase{"ResourcesDeleted", NoOutput, NewStage, DeleteAll + Trace, "", {"trace true"}},
        // The traced scene's object given a geometry of a set that is collected.
        LifetimeCase{"GeometryOfACollectedSet", NoOutput,
                     NewStage + "\n"
                         + InScriptSet("ObjectSetGeometry(ItemCastToObject(SceneFindItem(kept, \"box\")), "
                                       "EngineLoadGeometry(g_engine, \"plain.zml\"));"),
                     "", Trace, {"trace true"}}),
    CaseName);

// A layer's scene given to the ray tracer, then unloaded by the project.
TEST(ResourceLifetimeProject, TracingALayerSceneUnloadedSinceFailsWithOneError)
{
    TempDir dir;
    WriteScene(dir, "");
    dir.Write("stage.zgp", "<ZML=1.0>\n<Environment=<Name=\"Stage\"><Scenes=<URI=\"stage.zms\">>"
                           "<ScriptUnit=<Script=\"stage.nut\"><Class=\"Stage\">>>\n");
    dir.Write("stage.nut", "class Stage {\n"
                           "    frame = 0;\n"
                           "    layer = null;\n"
                           "    tracer = null;\n"
                           "    function OnSetup(p) { layer = ProjectInstantiateScene(p, \"stage.zms\", "
                           "ProjectInstantiateLayerFront); }\n"
                           "    function OnUpdate(p) {\n"
                           "        frame++;\n"
                           "        if (frame == 1) {\n"
                           "            tracer = EngineNewRaytracer(g_engine);\n"
                           "            print(\"set \" + RaytracerSetScene(tracer, ProjectSceneGetInstance(layer)));\n"
                           "            ProjectUnloadScene(p, layer);\n"
                           "        }\n"
                           "        if (frame == 2)\n"
                           "            print(\"trace \" + RaytracerTrace(tracer, \"trace.tga\", 16, 16));\n"
                           "        if (frame == 3)\n"
                           "            ProjectEnd(p);\n"
                           "    }\n"
                           "}\n");
    std::vector<std::string> arguments = {"stage.zgp", "-P", "-f", dir.Path(), "-S", Data, "-S", TAVRIN_BUILD_DATA,
                                          "-r", "none", "-m", "none", "-ignore_esc"};
    const TavrinRun run = RunTavrin(dir.Path(), arguments);
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_EQ(run.ScriptLines(),
              (std::vector<std::string>{"zad.nut runs, define visible false", "set true", "trace false"}))
        << run.Text();
    EXPECT_EQ(run.Count("The scene set to trace was deleted since."), 1) << run.Text();
}

} // namespace
