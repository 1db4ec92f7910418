/*
 * Tests how zShaderMap writes its block graph as ZML text and reads it back, including what a read
 * keeps, refuses or logs when the text is malformed. The fixture provides a Tavrin core with one
 * registered texture, plus helpers that save a map to text and load text into a fresh map. Tests
 * build graphs directly from heap-allocated blocks, round-trip them, and compare results through
 * DescribeMap/DescribeBlock, block ids, input pointers and captured log lines. Two parameterised
 * suites, ReadCases and LoopCases, list inputs that fail one block or one branch, each with the
 * log line and the Diffuse description it expects. Other tests check ownership on Clear and on
 * replacement, entry and size limits, and shortcut graphs whose number of paths grows
 * exponentially.
 */
#include "ShaderTestSupport.h"
#include "support/LogCapture.h"

#include "core/material/zMaterial.h"
#include "core/resource/zTexture.h"
#include "core/shader/StreamBlocks.h"
#include "core/shader/zShaderBlocks.h"
#include "core/shader/zShaderMap.h"
#include "core/zad/Tavrin.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaParser.h"
#include "framework/metafile/zMetaTag.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zShaderValue;

// Fixture for every test here: each test gets its own core and a texture named wall.tga that
// Texture blocks and Texture entries can resolve to.
class ShaderMapTest : public ::testing::Test {
protected:
    ShaderMapTest()
    {
        // Appending the texture to the core's list is what lets a Texture entry naming "wall.tga"
        // read back as this same pointer, as ReadsParametersOfEveryKind checks.
        texture = new zTexture(&core, "wall.tga");
        core.GetTextures().Append(texture);
    }

    // Writes the map as ZML text and reads it back into a new map.
    std::unique_ptr<zShaderMap> RoundTrip(const zShaderMap& map, std::string* text = nullptr)
    {
        // The tag is added as the document's only root, so the saved text has the same ShaderMap
        // root that Read then passes to FromMetaTag.
        zMetaFile document;
        zMetaTag* tag = map.AsMetaTag(&document);
        EXPECT_NE(tag, nullptr);
        document.AddRootTag(tag);
        std::string written;
        // The text goes through the real parser rather than reusing the in-memory tags, so the
        // test covers the full text format.
        EXPECT_TRUE(zMetaParser::SaveText(&document, written));
        if (text != nullptr)
            *text = written;
        // Hands the text back to the caller before reading, so tests can inspect the written form
        // as well as the graph read from it.
        return Read(written);
    }

    std::unique_ptr<zShaderMap> Read(const std::string& text, bool expectRead = true)
    {
        // The name "map.zml" is only the document name given to the parser.
        zMetaFile loaded;
        EXPECT_TRUE(zMetaParser::LoadText(text.data(), text.size(), &loaded, "map.zml")) << text;
        auto map = std::make_unique<zShaderMap>();
        // The map is returned even when FromMetaTag fails, so failure cases can still inspect
        // which roots were set; expectRead states whether the read should report success.
        EXPECT_EQ(map->FromMetaTag(&core, &loaded, loaded.GetFirstRootTag()), expectRead);
        return map;
    }

    // Allocates a block and returns the raw pointer; the graph takes it over once it is a root or
    // an input, and shared blocks are freed once by the map's Clear or destructor.
    template <class T, class... Args>
    T* Make(Args... args)
    {
        return new T(args...);
    }

    Tavrin core;
    zTexture* texture;
};

// Connects an input, failing the test when the block refuses it.
zShaderBlock* Connect(zShaderBlock* block, std::initializer_list<zShaderBlock*> inputs)
{
    // Inputs are set in list order to slots 0, 1, 2 and so on; a refused input fails the test and
    // names the block and slot.
    uint32_t i = 0;
    for (zShaderBlock* input : inputs) {
        EXPECT_TRUE(block->SetInput(i, input)) << block->GetDisplayName().Get() << " input " << i;
        ++i;
    }
    return block;
}

// Builds one graph that uses every block type across all stored channels, with shared blocks, so
// one round trip covers every writer and reader.
TEST_F(ShaderMapTest, AGraphOfEveryBlockTypeRoundTrips)
{
    zShaderMap map;
    auto* uv = Make<zUVStreamShaderBlock>(1);
    auto* tex = Make<zTextureShaderBlock>(texture);
    auto* sampler = Make<zSampler2DShaderBlock>();
    // A non-default wrap flag is set so the sampler writes a parameter that must survive the round
    // trip.
    sampler->wrapV = 0;
    Connect(sampler, {tex, uv});
    auto* clock = Make<zClockShaderBlock>();
    auto* view = Make<zViewVectorShaderBlock>();
    auto* normal = Make<NormalStreamBlock>();
    auto* colour = Make<zColorShaderBlock>();
    colour->colour[0] = 0.5f;
    colour->colour[3] = 0.25f;
    auto* constant = Make<zConstantShaderBlock>();
    constant->kind = Vector4;
    constant->value[1] = -2.0f;
    auto* number = Make<zConstantShaderBlock>();
    number->kind = Float;
    number->value[0] = 3.0f;
    // The swizzle takes its source and four components in its constructor rather than through
    // Connect.
    auto* unpack = Connect(Make<zUnpackColorShaderBlock>(), {new zSwizzleShaderBlock(sampler, 1, 2, 3, 0)});
    map.roots[zShaderMap::Normal] =
        Connect(Make<zNormalizeShaderBlock>(), {Connect(Make<zMultiplyShaderBlock>(),
                                                        {Make<zTangentFrameShaderBlock>(), unpack})});
    map.roots[zShaderMap::Diffuse] =
        Connect(Make<zMixShaderBlock>(),
                {Connect(Make<zMultiplyShaderBlock>(), {sampler, colour}),
                 Connect(Make<zAddShaderBlock>(), {constant, Make<zMaterialParameterShaderBlock>(0)}),
                 Connect(Make<zSinusShaderBlock>(), {clock})});
    // The build block takes four pairs of source block and mode; here the modes differ per slot so
    // the written mode mask is not uniform.
    map.roots[zShaderMap::Modulate] = new zBuildShaderBlock(
        Make<zVertexColorStreamShaderBlock>(), zBuildShaderBlock::ModeX,
        Connect(Make<zPowShaderBlock>(), {Connect(Make<zCosinusShaderBlock>(), {clock}), number}),
        zBuildShaderBlock::ModeX, Connect(Make<zDotShaderBlock>(), {view, normal}), zBuildShaderBlock::ModeY,
        Make<zScreenUVShaderBlock>(), zBuildShaderBlock::ModeOne);
    map.roots[zShaderMap::Specular] = Connect(
        Make<zClampShaderBlock>(),
        {Connect(Make<zSubtractShaderBlock>(),
                 {Make<zMaterialParameterShaderBlock>(1), Connect(Make<zDivideShaderBlock>(), {colour, constant})}),
         constant, colour});
    map.roots[zShaderMap::Glossiness] = Make<zMaterialParameterShaderBlock>(4);
    map.roots[zShaderMap::Constant] =
        Connect(Make<zPackVectorShaderBlock>(), {Connect(Make<zCrossShaderBlock>(), {view, normal})});
    map.roots[zShaderMap::Opacity] = new zSwizzleShaderBlock(
        Connect(Make<zMultiplyShaderBlock>(), {Make<VertexStreamBlock>(), Make<SkinningMatrixBlock>()}), 4, 0, 0, 0);
    // Every stored channel must have a typed output before writing; otherwise an untyped root
    // could compare equal after a lossy round trip.
    for (int channel = 0; channel < zShaderMap::StoredChannelCount; ++channel)
        ASSERT_NE(map.roots[channel]->GetOutputType(), None) << channel;

    LogCapture capture;
    std::unique_ptr<zShaderMap> back = RoundTrip(map);
    EXPECT_EQ(DescribeMap(*back), DescribeMap(map));
    // No line marked [!] or [*] may appear: a full graph of valid blocks must read back without
    // errors or other notes.
    EXPECT_FALSE(capture.Contains("[!]"));
    EXPECT_FALSE(capture.Contains("[*]"));
    for (int channel = 0; channel < zShaderMap::StoredChannelCount; ++channel)
        EXPECT_EQ(back->roots[channel]->GetOutputType(), map.roots[channel]->GetOutputType());
}

// A block used by two roots and twice as an input is stored as a single map entry and is rebuilt
// as one shared object.
TEST_F(ShaderMapTest, ASharedBlockIsWrittenOnceAndReadBackShared)
{
    zShaderMap map;
    auto* shared = Make<zMaterialParameterShaderBlock>(2);
    map.roots[zShaderMap::Diffuse] = shared;
    map.roots[zShaderMap::Constant] = Connect(Make<zAddShaderBlock>(), {shared, shared});
    std::string text;
    std::unique_ptr<zShaderMap> back = RoundTrip(map, &text);

    zMetaFile document;
    ASSERT_TRUE(zMetaParser::LoadText(text.data(), text.size(), &document));
    // Two entries only: the shared parameter block as entry 0 and the Add block as entry 1.
    EXPECT_EQ(document.GetTag("ShaderMap:Map")->GetChildCount(), 2);
    EXPECT_EQ(document.GetInt("ShaderMap:Diffuse:Block:Index", -1), 0);
    EXPECT_EQ(document.GetInt("ShaderMap:Constant:Block:Index", -1), 1);
    EXPECT_STREQ(document.GetString("ShaderMap:Map:Entry:Type"), "Material Parameter");
    EXPECT_EQ(document.GetInt("ShaderMap:Map:Entry:Param:Param", -1), 2);

    ASSERT_NE(back->roots[zShaderMap::Diffuse], nullptr);
    // Both Add inputs must be the same object as the Diffuse root, not copies made per reference.
    EXPECT_EQ(back->roots[zShaderMap::Constant]->GetInput(0), back->roots[zShaderMap::Diffuse]);
    EXPECT_EQ(back->roots[zShaderMap::Constant]->GetInput(1), back->roots[zShaderMap::Diffuse]);
}

// A null input in the middle of a build block is written as a <None> placeholder, so input 3 is
// still read into slot 3 and not moved forward.
TEST_F(ShaderMapTest, AnUnconnectedInputBetweenConnectedOnesKeepsItsPlace)
{
    zShaderMap map;
    auto* x = Make<zClockShaderBlock>();
    auto* w = Make<zClockShaderBlock>();
    map.roots[zShaderMap::Diffuse] = new zBuildShaderBlock(x, 2, nullptr, 1, nullptr, 0, w, 2);
    std::string text;
    std::unique_ptr<zShaderMap> back = RoundTrip(map, &text);
    EXPECT_NE(text.find("<None>"), std::string::npos) << text;
    const zShaderBlock* build = back->roots[zShaderMap::Diffuse];
    ASSERT_NE(build, nullptr);
    EXPECT_NE(build->GetInput(0), nullptr);
    EXPECT_EQ(build->GetInput(1), nullptr);
    EXPECT_EQ(build->GetInput(2), nullptr);
    EXPECT_NE(build->GetInput(3), nullptr);
    // The id lists the four build modes in slot order, here 2, 1, 0, 2 as passed to the
    // constructor.
    EXPECT_STREQ(build->GetId().Get(), "Bld2102_");
}

// The Extra channel is left out of the written text, so the map read back has no Extra root while
// Opacity is read normally.
TEST_F(ShaderMapTest, TheExtraRootIsNeitherWrittenNorReadButIsOwned)
{
    zShaderMap map;
    map.roots[zShaderMap::Extra] = Make<zClockShaderBlock>();
    map.roots[zShaderMap::Opacity] = Make<zClockShaderBlock>();
    std::unique_ptr<zShaderMap> back = RoundTrip(map);
    EXPECT_EQ(back->roots[zShaderMap::Extra], nullptr);
    EXPECT_NE(back->roots[zShaderMap::Opacity], nullptr);
}

// Counts its deletions.
class CountedBlock : public zClockShaderBlock {
public:
    // The counter pointer must outlive the block, because the destructor increments it.
    explicit CountedBlock(int* deletions) : deleted(deletions) {}
    ~CountedBlock() override { ++*deleted; }
    int* deleted;
};

// A block reached through two roots and two inputs must be deleted exactly once by Clear, and the
// map must stay usable afterwards.
TEST_F(ShaderMapTest, ClearDeletesASharedBlockOnce)
{
    int deletions = 0;
    {
        zShaderMap map;
        auto* shared = new CountedBlock(&deletions);
        map.roots[zShaderMap::Glossiness] = shared;
        map.roots[zShaderMap::Extra] = shared;
        map.roots[zShaderMap::Diffuse] = Connect(Make<zPowShaderBlock>(), {shared, shared});
        // After Clear the count is 1, not 4, and every root is null, including Extra.
        map.Clear();
        EXPECT_EQ(deletions, 1);
        for (const zShaderBlock* root : map.roots)
            EXPECT_EQ(root, nullptr);
        // A root set after Clear belongs to the map again and is deleted by its destructor, which
        // brings the count to 2 when the scope ends.
        map.roots[zShaderMap::Normal] = new CountedBlock(&deletions);
    }
    EXPECT_EQ(deletions, 2);
}

// Wraps entry tags in a Map tag and places the channel tags after it, all inside a ShaderMap root
// in a ZML 1.0 document.
std::string Map(const std::string& entries, const std::string& channels)
{
    return "<ZML=1.0>\n<ShaderMap=\n<Map=" + entries + ">\n" + channels + ">\n";
}

// Builds one map entry with its Type string and optional raw parameter text, for example
// Entry("Clock") gives <Entry=<Type="Clock">>.
std::string Entry(const std::string& type, const std::string& param = "")
{
    return "<Entry=<Type=\"" + type + "\">" + param + ">";
}

// Each entry is the sole root of one channel, in channel order, so roots[0] to roots[6] hold
// entries 0 to 6, assuming the channels' enum values follow that order.
TEST_F(ShaderMapTest, ReadsParametersOfEveryKind)
{
    const std::string text = Map(
        Entry("Geometry UV", "<Param=<Channel=2>>") + Entry("Material Parameter", "<Param=<Param=3>>") +
            Entry("Constant", "<Param=<Type=16><Value=<X=1.5><Y=2><Z=-3.0>>>") +
            Entry("Color", "<Param=<Color=<X=0.5><Y=0.25><Z=0.125><W=0.0>>>") +
            Entry("Swizzle", "<Param=<Swizzle=\"wzyx\">>") + Entry("Build", "<Param=<Build=\"01yw\">>") +
            Entry("Texture", "<Param=<Texture=\"wall.tga\">>"),
        "<Normal=<Block=<Index=0>>><Diffuse=<Block=<Index=1>>><Modulate=<Block=<Index=2>>>"
        "<Specular=<Block=<Index=3>>><Glossiness=<Block=<Index=4>>><Constant=<Block=<Index=5>>>"
        "<Opacity=<Block=<Index=6>>>");
    LogCapture capture;
    std::unique_ptr<zShaderMap> map = Read(text);
    EXPECT_FALSE(capture.Contains("[!]"));
    // The UV channel from the parameter appears in the id: Channel=2 reads as UV2_.
    EXPECT_STREQ(map->roots[0]->GetId().Get(), "UV2_");
    EXPECT_STREQ(map->roots[1]->GetId().Get(), "MatParm3_");
    auto* constant = static_cast<zConstantShaderBlock*>(map->roots[2]);
    // The test expects kind Vector3 for Type=16 and W to stay at 1.0 when the Value tag omits it.
    EXPECT_EQ(constant->kind, Vector3);
    EXPECT_EQ(constant->value[0], 1.5f);
    EXPECT_EQ(constant->value[1], 2.0f);
    EXPECT_EQ(constant->value[2], -3.0f);
    EXPECT_EQ(constant->value[3], 1.0f);
    auto* colour = static_cast<zColorShaderBlock*>(map->roots[3]);
    EXPECT_EQ(colour->colour[0], 0.5f);
    EXPECT_EQ(colour->colour[2], 0.125f);
    EXPECT_EQ(colour->colour[3], 0.0f);
    // The mask "wzyx" reads as 4321, so the same id scheme puts x, y, z, w at 1 to 4.
    EXPECT_STREQ(map->roots[4]->GetId().Get(), "Swz4321_");
    // The build mask "01yw" reads as modes 0, 1, 3, 5.
    EXPECT_STREQ(map->roots[5]->GetId().Get(), "Bld0135_");
    EXPECT_EQ(static_cast<zTextureShaderBlock*>(map->roots[6])->texture, texture);
}

// Inputs that fail one block or one branch: the message, and what is read.
struct ReadCase {
    // Becomes the instance name through the generator lambda, so it must stay unique and hold only
    // letters, digits or underscores.
    const char* label;
    std::string text;
    const char* message; // null: no error line at all
    const char* diffuse; // the description of the Diffuse root
};

// Names the case in test listings and failure messages.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.label;
}

// Runs ReadsWhatItCan once per ReadCases entry.
class ShaderMapReadTest : public ShaderMapTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ShaderMapReadTest, ReadsWhatItCan)
{
    const ReadCase& c = GetParam();
    LogCapture capture;
    std::unique_ptr<zShaderMap> map = Read(c.text);
    // Expecting a message checks only that it appears somewhere in the log; a null message instead
    // requires that no [!] line appears at all.
    if (c.message != nullptr)
        EXPECT_TRUE(capture.Contains(c.message)) << c.message;
    else
        EXPECT_FALSE(capture.Contains("[!]"));
    EXPECT_EQ(DescribeBlock(map->roots[zShaderMap::Diffuse]), c.diffuse);
}

// Points the Diffuse channel at entry 0, the only block most cases define.
const std::string DiffuseZero = "<Diffuse=<Block=<Index=0>>>";

const ReadCase ReadCases[] = {
        ReadCase{"UnknownType", Map(Entry("Sparkle"), DiffuseZero), "[!] zShaderBlock::BlockMapFromMetaTag (", "-"},
        ReadCase{"UnknownTypeMessage", Map(Entry("Sparkle"), DiffuseZero), "Invalid block type 'Sparkle'.", "-"},
        ReadCase{"TypeNone", Map(Entry("None"), DiffuseZero), "Invalid block type 'None'.", "-"},
        ReadCase{"TypeNotAString", Map("<Entry=<Type=7>>", DiffuseZero), "Invalid block type ''.", "-"},
        ReadCase{"InvalidIsTheVertexStream", Map(Entry("Invalid"), DiffuseZero), nullptr, "0:Vertex_"},
        ReadCase{"EntryWithoutType", Map("<Entry=<Param=1>>" + Entry("Clock"), DiffuseZero), nullptr, "-"},
        ReadCase{"UnexpectedTagTakesNoSlot", Map("<Note=1>" + Entry("Clock"), DiffuseZero),
                 "[*] zShaderBlock::BlockMapFromMetaTag", "0:Clk_"},
        ReadCase{"UnexpectedTagMessage", Map("<Note=1>" + Entry("Clock"), DiffuseZero),
                 "Unexpected tag 'Note' in shader map.", "0:Clk_"},
        ReadCase{"MissingParamKeepsDefaults", Map(Entry("Swizzle"), DiffuseZero),
                 "Parameter tag expected, none found.", "0:Swz0000_(-)"},
        ReadCase{"MissingSwizzleText", Map(Entry("Swizzle", "<Param=<Mask=\"xyzw\">>"), DiffuseZero),
                 "Parameter tag expected, none found.", "0:Swz0000_(-)"},
        ReadCase{"ShortSwizzleMask", Map(Entry("Swizzle", "<Param=<Swizzle=\"xy\">>"), DiffuseZero),
                 "Unexpected end of swizzle mask.", "0:Swz1200_(-)"},
        ReadCase{"BadSwizzleLetter", Map(Entry("Swizzle", "<Param=<Swizzle=\"xqzw\">>"), DiffuseZero),
                 "Unexpected end of swizzle mask.", "0:Swz1000_(-)"},
        ReadCase{"BadFourthBuildMode", Map(Entry("Build", "<Param=<Build=\"1yx2\">>"), DiffuseZero),
                 "Unexpected end of build mask.", "0:Bld1325_(- - - -)"},
        ReadCase{"UVOutOfRange", Map(Entry("Geometry UV", "<Param=<Channel=3>>"), DiffuseZero),
                 "Invalid UV channel (3), expected 0 to 2.", "-"},
        ReadCase{"UVNegative", Map(Entry("Geometry UV", "<Param=<Channel=-1>>"), DiffuseZero),
                 "Invalid UV channel (-1), expected 0 to 2.", "-"},
        ReadCase{"UVNotAnInteger", Map(Entry("Geometry UV", "<Param=<Channel=1.0>>"), DiffuseZero),
                 "Invalid UV channel (-999), expected 0 to 2.", "-"},
        ReadCase{"UVMissing", Map(Entry("Geometry UV", "<Param=<Index=1>>"), DiffuseZero),
                 "Invalid UV channel (-999), expected 0 to 2.", "-"},
        ReadCase{"ParameterOutOfRange", Map(Entry("Material Parameter", "<Param=<Param=5>>"), DiffuseZero),
                 "Invalid material parameter (5), expected 0 to 4.", "-"},
        ReadCase{"ParameterNotAnInteger", Map(Entry("Material Parameter", "<Param=<Param=\"2\">>"), DiffuseZero),
                 "Invalid material parameter (-999), expected 0 to 4.", "-"},
        ReadCase{"UVMissingParamKeepsChannelZero", Map(Entry("Geometry UV"), DiffuseZero),
                 "Parameter tag expected, none found.", "0:UV0_"},
        ReadCase{"ConstantKindNotAnInteger", Map(Entry("Constant", "<Param=<Type=2.0>>"), DiffuseZero), nullptr,
                 "0:ConstUnk_[0.000000,0.000000,0.000000,1.000000]"},
        ReadCase{"UnknownTexture", Map(Entry("Texture", "<Param=<Texture=\"none.tga\">>"), DiffuseZero), nullptr,
                 "0:Tex_none.tga"},
        ReadCase{"NoIndex", Map(Entry("Clock"), "<Diffuse=<Block=<Idx=0>>>"), "No block index found.", "-"},
        ReadCase{"IndexNotAnInteger", Map(Entry("Clock"), "<Diffuse=<Block=<Index=\"0\">>>"), nullptr, "-"},
        ReadCase{"IndexBeyondTheMap", Map(Entry("Clock"), "<Diffuse=<Block=<Index=1>>>"), nullptr, "-"},
        ReadCase{"IndexNegative", Map(Entry("Clock"), "<Diffuse=<Block=<Index=-1>>>"), nullptr, "-"},
        ReadCase{"WrongMapName", "<ZML=1.0>\n<ShaderMap=<Blocks=" + Entry("Clock") + ">" + DiffuseZero + ">\n",
                 "No map to build shader branch.", "-"},
        ReadCase{"BranchWithItsOwnMap",
                 "<ZML=1.0>\n<ShaderMap=<Diffuse=<Block=<Map=" + Entry("Clock") + Entry("Sinus") +
                     "><Index=1><Input=<Block=<Index=0>>>>>>\n",
                 nullptr, "0:Sin_(1:Clk_)"},
        ReadCase{"OwnMapWithoutEntries", "<ZML=1.0>\n<ShaderMap=<Diffuse=<Block=<Index=0><Map=<Blocks=1>>>>>\n",
                 "Unexpected tag 'Blocks' in shader map.", "-"},
        ReadCase{"RefusedTypeLeavesTheInputOpen",
                 Map(Entry("Clock") + Entry("Cross"), "<Diffuse=<Block=<Index=1><Input=<Block=<Index=0>>>>>"),
                 nullptr, "0:Crs_(- -)"},
        ReadCase{"InputsBeyondTheBlockAreIgnored",
                 Map(Entry("Clock") + Entry("Sinus"),
                     "<Diffuse=<Block=<Index=1><Input=<Block=<Index=0>><Block=<Index=0>>>>>"),
                 nullptr, "0:Sin_(1:Clk_)"},
        ReadCase{"SelfConnectionRefused",
                 Map(Entry("Sinus"), "<Diffuse=<Block=<Index=0><Input=<Block=<Index=0>>>>>"),
                 "would close a cycle.", "0:Sin_(-)"},
        ReadCase{"CycleThroughASharedIndexRefused",
                 Map(Entry("Normalize") + Entry("Normalize") + Entry("Geometry Normal"),
                     "<Normal=<Block=<Index=0><Input=<Block=<Index=1><Input=<Block=<Index=2>>>>>>>"
                     "<Diffuse=<Block=<Index=1><Input=<Block=<Index=0>>>>>"),
                 "would close a cycle.", "0:Nrmz_(1:Nrm_)"},
};

// The third argument names each instance after its label, so a failure report shows which case
// failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShaderMapReadTest, ::testing::ValuesIn(ReadCases),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.label); });

// BlockMapFromMetaTag needs a tag named Map: a tag named Blocks is refused with a message, and a
// null tag returns null.
TEST_F(ShaderMapTest, ABlockMapNeedsItsName)
{
    zMetaTag tag("Blocks");
    tag.CreateChild("Entry")->CreateString("Type", "Clock");
    LogCapture capture;
    EXPECT_EQ(zShaderBlock::BlockMapFromMetaTag(&core, nullptr, &tag), nullptr);
    EXPECT_TRUE(capture.Contains("Could not parse map. Root tag id is incorrect (Blocks)."));
    EXPECT_EQ(zShaderBlock::BlockMapFromMetaTag(&core, nullptr, nullptr), nullptr);
}

// A document whose root is not ShaderMap makes FromMetaTag return false and leave every existing
// root as it was.
TEST_F(ShaderMapTest, AWrongRootNameReadsNothing)
{
    zShaderMap map;
    auto* kept = Make<zClockShaderBlock>();
    map.roots[zShaderMap::Diffuse] = kept;
    zMetaFile document;
    const std::string text = "<ZML=1.0>\n<ShaderGraph=" + DiffuseZero + ">\n";
    ASSERT_TRUE(zMetaParser::LoadText(text.data(), text.size(), &document));
    LogCapture capture;
    EXPECT_FALSE(map.FromMetaTag(&core, &document, document.GetFirstRootTag()));
    // The error line names the function and its source file, followed by the reason and the wrong
    // root name.
    EXPECT_TRUE(capture.Contains(
        "[!] zShaderMap::FromMetaTag (source/core/shader/zShaderMap.cpp:"));
    EXPECT_TRUE(capture.Contains(") Could not parse shader map. Root tag id is incorrect (ShaderGraph)."));
    EXPECT_EQ(map.roots[zShaderMap::Diffuse], kept);
    // A null root tag is also refused.
    EXPECT_FALSE(map.FromMetaTag(&core, &document, nullptr));
}

// Reading replaces only the channels named in the text: Specular has no tag and keeps its block,
// while Diffuse gets the new Clock block.
TEST_F(ShaderMapTest, ChannelsWithoutATagKeepTheirRootsAndReplacedRootsAreFreed)
{
    zShaderMap map;
    int deletions = 0;
    auto* kept = new CountedBlock(&deletions);
    auto* replaced = new CountedBlock(&deletions);
    map.roots[zShaderMap::Specular] = kept;
    // The old Diffuse Sinus and its counted input are freed when the root is replaced; only the
    // counted input adds to the deletion count.
    map.roots[zShaderMap::Diffuse] = Connect(Make<zSinusShaderBlock>(), {replaced});
    zMetaFile document;
    // The Sinus and View Vector entries are listed but no channel points to them.
    const std::string text = Map(Entry("Clock") + Entry("Sinus") + Entry("View Vector"), DiffuseZero);
    ASSERT_TRUE(zMetaParser::LoadText(text.data(), text.size(), &document));
    ASSERT_TRUE(map.FromMetaTag(&core, &document, document.GetFirstRootTag()));
    EXPECT_EQ(map.roots[zShaderMap::Specular], kept);
    ASSERT_NE(map.roots[zShaderMap::Diffuse], nullptr);
    EXPECT_STREQ(map.roots[zShaderMap::Diffuse]->GetId().Get(), "Clk_");
    // One deletion: the replaced input; the kept Specular block must still be alive.
    EXPECT_EQ(deletions, 1);
}

// Both Diffuse and Specular reuse entries 0 and 1; Specular's attempt to feed block 0 into block 1
// would close a loop with Diffuse's 0 <- 1, so it is refused.
TEST_F(ShaderMapTest, ACycleInAFileEndsAsAnAcyclicGraphThatWritesBack)
{
    // Two blocks feeding each other through a shared index, the second time
    // from another channel.
    const std::string text = Map(Entry("Add") + Entry("Add") + Entry("Color"),
                                 "<Diffuse=<Block=<Index=0><Input=<Block=<Index=1><Input=<Block=<Index=2>>"
                                 "<Block=<Index=2>>>><Block=<Index=2>>>>>"
                                 "<Specular=<Block=<Index=1><Input=<Block=<Index=0>><None>>>>");
    LogCapture capture;
    std::unique_ptr<zShaderMap> map = Read(text);
    EXPECT_TRUE(capture.Contains("would close a cycle."));
    // The refused connection still leaves a typed Diffuse graph, which must write and read back
    // unchanged.
    EXPECT_EQ(map->roots[zShaderMap::Diffuse]->GetOutputType(), Vector4);
    std::unique_ptr<zShaderMap> back = RoundTrip(*map);
    EXPECT_EQ(DescribeMap(*back), DescribeMap(*map));
}

// Branches that shortcuts lead back into a block on their own path, read
// through a material: the branch is refused with one line naming the
// material and the shortcut (one however many inputs loop through it), and
// the rest of the map is read.
struct LoopCase {
    const char* label;
    std::string entries;
    std::string channels;
    // The shortcut path named in the single refusal line.
    const char* shortcut;
    const char* diffuse;
    const char* specular;
};

void PrintTo(const LoopCase& c, std::ostream* out)
{
    *out << c.label;
}

// Runs IsRefusedAndTheRestOfTheMapIsRead once per LoopCases entry.
class ShaderMapLoopTest : public ShaderMapTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(ShaderMapLoopTest, IsRefusedAndTheRestOfTheMapIsRead)
{
    const LoopCase& c = GetParam();
    // The map sits inside a Material named Brick, so shortcut paths start with Material:ShaderMap
    // and the refusal line can name the material.
    const std::string text = "<ZML=1.0>\n<Material=<Id=\"Brick\"><ShaderMap=<Map=" + c.entries + ">" + c.channels +
        ">>\n";
    zMetaFile document;
    ASSERT_TRUE(zMetaParser::LoadText(text.data(), text.size(), &document, "brick.zml")) << text;
    zMaterial material(&core);
    LogCapture capture;
    // The material read must still succeed although one branch is refused.
    ASSERT_TRUE(material.FromMetaTag(&document, document.GetFirstRootTag()));
    int errors = 0;
    for (const std::string& line : capture.lines)
        errors += line.rfind("[!]", 0) == 0 ? 1 : 0;
    EXPECT_EQ(errors, 1) << ::testing::PrintToString(capture.lines);
    EXPECT_TRUE(capture.Contains(std::string("Material 'Brick': shader branch '") + c.shortcut +
                                 "' (block 0) leads back to a block on its own path, refused."))
        << ::testing::PrintToString(capture.lines);
    ASSERT_NE(material.shaderMap, nullptr);
    EXPECT_EQ(DescribeBlock(material.shaderMap->roots[zShaderMap::Diffuse]), c.diffuse);
    EXPECT_EQ(DescribeBlock(material.shaderMap->roots[zShaderMap::Specular]), c.specular);
    // Normal does not touch the loop and must read whole, showing the refusal is limited to the
    // looping branch.
    EXPECT_EQ(DescribeBlock(material.shaderMap->roots[zShaderMap::Normal]), "0:Nrm_");
}

// Every loop case also gives Normal a plain Geometry Normal block, entry 2.
const std::string Normal = "<Normal=<Block=<Index=2>>>";

const LoopCase LoopCases[] = {
    {"ItsOwnBlock", Entry("Add") + Entry("Add") + Entry("Geometry Normal") + Entry("Clock"),
     Normal + "<Diffuse=<Block=<Index=0><Input=<Block=@\"Material:ShaderMap:Diffuse:Block;\"><Block=<Index=3>>>>>",
     "Material:ShaderMap:Diffuse:Block;", "0:Add_(- 1:Clk_)", "-"},
    {"AnOuterBlock", Entry("Add") + Entry("Add") + Entry("Geometry Normal") + Entry("Clock"),
     Normal + "<Diffuse=<Block=<Index=0><Input=<Block=<Index=1><Input=<Block=<Index=3>>"
              "<Block=@\"Material:ShaderMap:Diffuse:Block;\">>><Block=<Index=3>>>>>",
     "Material:ShaderMap:Diffuse:Block;", "0:Add_(- 1:Clk_)", "-"},
    {"TwoChannelsReferringToEachOther", Entry("Add") + Entry("Add") + Entry("Geometry Normal") + Entry("Clock"),
     Normal + "<Diffuse=<Block=<Index=0><Input=<Block=@\"Material:ShaderMap:Specular:Block;\"><Block=<Index=3>>>>>"
              "<Specular=<Block=<Index=1><Input=<Block=@\"Material:ShaderMap:Diffuse:Block;\"><Block=<Index=3>>>>>",
     "Material:ShaderMap:Diffuse:Block;", "0:Add_(- 1:Clk_)", "0:Add_(- 1:Clk_)"},
    // Both inputs through the same shortcut: one refusal, said once.
    {"BothInputsOfOneBlock", Entry("Add") + Entry("Add") + Entry("Geometry Normal") + Entry("Clock"),
     Normal + "<Diffuse=<Block=<Index=0><Input=<Block=@\"Material:ShaderMap:Diffuse:Block;\">"
              "<Block=@\"Material:ShaderMap:Diffuse:Block;\">>>>",
     "Material:ShaderMap:Diffuse:Block;", "0:Add_(- -)", "-"},
};

// Instance names come from the labels, as in the Cases suite.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShaderMapLoopTest, ::testing::ValuesIn(LoopCases),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.label); });

// A root tag "Levels" with levels L0 to L(n-1): each the branch of block i
// fed by the next level through shortcuts (inputs: into how many of its two
// inputs), the last level by block n.
std::string ShortcutLevels(int levels, int inputs)
{
    // For example, levels 2 and inputs 1 give
    // <Levels=<L0=<Block=<Index=0><Input=<Block=@"Levels:L1:Block;">>>><L1=<Block=<Index=1><Input=<Block=<Index=2>>>>>>
    // followed by a newline.
    std::string text = "<Levels=";
    for (int i = 0; i < levels; ++i) {
        // Each level refers to the next through a shortcut; the last level points straight to
        // entry index levels, the one block after the chain.
        const std::string next = i + 1 < levels ? "@\"Levels:L" + std::to_string(i + 1) + ":Block;\""
                                                : "<Index=" + std::to_string(levels) + ">";
        text += "<L" + std::to_string(i) + "=<Block=<Index=" + std::to_string(i) + "><Input=";
        for (int k = 0; k < inputs; ++k)
            text += "<Block=" + next + ">";
        text += ">>>";
    }
    // The result is meant to be appended after a complete document, where it forms a second root
    // tag that the shortcuts resolve against.
    return text + ">\n";
}

// Roots Diffuse at level L0 through a shortcut, so the whole chain is reached only through
// shortcuts.
const std::string DiffuseLevels = "<Diffuse=<Block=@\"Levels:L0:Block;\">>";

TEST_F(ShaderMapTest, ADeepAcyclicChainThroughShortcutsIsReadWhole)
{
    // Uses two fewer levels than the entry limit, so the chain plus its Clock makes MaxMapEntries
    // - 1 entries, within the limit.
    constexpr int levels = zShaderBlock::MaxMapEntries - 2;
    std::string entries;
    for (int i = 0; i < levels; ++i)
        entries += Entry("Sinus");
    entries += Entry("Clock");
    LogCapture capture;
    // A chain this deep must be read without errors and without being taken for a cycle.
    std::unique_ptr<zShaderMap> map = Read(Map(entries, DiffuseLevels) + ShortcutLevels(levels, 1));
    EXPECT_FALSE(capture.Contains("[!]")) << ::testing::PrintToString(capture.lines);
    int depth = 0;
    const zShaderBlock* block = map->roots[zShaderMap::Diffuse];
    // Walks input 0 while blocks are Sinus, counting depth until the Clock at the bottom.
    for (; block != nullptr && block->GetType() == ShaderBlockSinus; block = block->GetInput(0))
        ++depth;
    EXPECT_EQ(depth, levels);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetType(), ShaderBlockClock);
}

// Counts the connections made into it.
class CountingAdd : public zAddShaderBlock {
public:
    // The counter must outlive the block; every SetInput call is counted, whether or not the base
    // class accepts the input.
    explicit CountingAdd(int* calls) : calls(calls) {}
    bool SetInput(uint32_t i, zShaderBlock* block) override
    {
        ++*calls;
        return zAddShaderBlock::SetInput(i, block);
    }
    int* calls;
};

TEST_F(ShaderMapTest, ABranchSharedThroughShortcutsAlongManyPathsIsReadOncePerTag)
{
    // Every level feeds both inputs of the one above: 2^16 paths, 32 tags.
    constexpr int levels = 16;
    // The root tag is Channels, not ShaderMap, so the branch is read straight through
    // BranchFromMetaTag with a hand-built block map.
    const std::string text = "<ZML=1.0>\n<Channels=" + DiffuseLevels + ">\n" + ShortcutLevels(levels, 2);
    zMetaFile document;
    ASSERT_TRUE(zMetaParser::LoadText(text.data(), text.size(), &document, "levels.zml")) << text;
    int calls = 0;
    std::vector<zShaderBlock*> blocks;
    for (int i = 0; i < levels; ++i)
        blocks.push_back(new CountingAdd(&calls));
    blocks.push_back(Make<zClockShaderBlock>());
    zShaderBlockMap map;
    // Fills the block map by hand, so entries 0 to 15 are the counting Add blocks and entry 16 is
    // the Clock that the last level points to.
    map.count = int32_t(blocks.size());
    map.slots = new zShaderBlock*[blocks.size()];
    std::copy(blocks.begin(), blocks.end(), map.slots);

    zShaderMap graph;
    graph.roots[zShaderMap::Diffuse] =
        zShaderBlock::BranchFromMetaTag(&core, &document, document.GetTag("Channels:Diffuse:Block;"), &map);
    ASSERT_EQ(graph.roots[zShaderMap::Diffuse], blocks[0]);
    // Only 2 * 16 SetInput calls are made, one per Input tag, although 2^16 paths reach the Clock,
    // so shared levels are not read again per path.
    EXPECT_EQ(calls, 2 * levels);
    for (int i = 0; i < levels; ++i) {
        EXPECT_EQ(blocks[i]->GetInput(0), blocks[i + 1]);
        EXPECT_EQ(blocks[i]->GetInput(1), blocks[i + 1]);
    }
}

// One entry over the limit refuses the whole map: the message gives 4097 against at most 4096, and
// Diffuse stays empty.
TEST_F(ShaderMapTest, AMapWithTooManyEntriesIsRefused)
{
    std::string entries;
    for (int i = 0; i <= zShaderBlock::MaxMapEntries; ++i)
        entries += Entry("Clock");
    LogCapture capture;
    std::unique_ptr<zShaderMap> map = Read(Map(entries, DiffuseZero));
    EXPECT_TRUE(capture.Contains("Could not parse map. Too many entries (4097, at most 4096)."));
    EXPECT_EQ(map->roots[zShaderMap::Diffuse], nullptr);
}

TEST_F(ShaderMapTest, AGraphSharingBlocksAlongManyPathsWritesInBoundedSize)
{
    // Each level feeds both inputs of the next: written in full the branch
    // would hold 2^40 tags. Later occurrences are written by index alone,
    // which reads back to the same graph.
    zShaderMap map;
    // Starts from a Colour block so each Add level has a typed output.
    zShaderBlock* level = Make<zColorShaderBlock>();
    for (int i = 0; i < 40; ++i)
        level = Connect(Make<zAddShaderBlock>(), {level, level});
    map.roots[zShaderMap::Diffuse] = level;
    // Specular roots an inner level, so the shared part is also reached from a second channel.
    map.roots[zShaderMap::Specular] = level->GetInput(0);
    std::string text;
    std::unique_ptr<zShaderMap> back = RoundTrip(map, &text);
    // A full write would need 2^40 tags; staying under 100000 bytes shows repeated blocks are
    // written by index.
    EXPECT_LT(text.size(), 100000u);
    EXPECT_EQ(DescribeMap(*back), DescribeMap(map));
    EXPECT_EQ(back->roots[zShaderMap::Diffuse]->GetOutputType(), Vector4);
}

// A sampler left at default wrapping writes no wrap tags, and one with wrapU cleared writes only
// <WrapU=0>.
TEST_F(ShaderMapTest, OnlyClampedSamplersWriteWrapFlagsAndTheSmoothFlagIsNotStored)
{
    zShaderMap map;
    auto* repeat = Make<zSampler2DShaderBlock>();
    auto* clampU = Make<zSampler2DShaderBlock>();
    clampU->wrapU = 0;
    auto* normal = Make<NormalStreamBlock>();
    normal->smooth = 1;
    map.roots[zShaderMap::Diffuse] = repeat;
    map.roots[zShaderMap::Specular] = clampU;
    map.roots[zShaderMap::Normal] = normal;
    std::string text;
    std::unique_ptr<zShaderMap> back = RoundTrip(map, &text);
    EXPECT_EQ(text.find("WrapV"), std::string::npos) << text;
    EXPECT_NE(text.find("<WrapU=0>"), std::string::npos) << text;
    // The id letters follow the two wrap flags, TT for the default and FT with wrapU cleared,
    // showing that default flags come back when not written.
    EXPECT_STREQ(back->roots[zShaderMap::Diffuse]->GetId().Get(), "Spl2dTT_");
    EXPECT_STREQ(back->roots[zShaderMap::Specular]->GetId().Get(), "Spl2dFT_");
    // The smooth flag set on the normal block is not written, so it reads back as plain Nrm_.
    EXPECT_STREQ(back->roots[zShaderMap::Normal]->GetId().Get(), "Nrm_");

    zMetaFile document;
    document.AddRootTag(map.AsMetaTag(&document));
    // Checked without a round trip: the test expects no Param tag at that path, since these blocks
    // write no parameters.
    EXPECT_EQ(document.GetTag("ShaderMap:Map:Entry:Param"), nullptr);
}

// A sampler shared by Diffuse and Opacity's swizzle is small enough that each occurrence is
// written with its inputs, not by index alone.
TEST_F(ShaderMapTest, SmallGraphsWriteEveryOccurrenceInFull)
{
    zShaderMap map;
    auto* sampler = Connect(Make<zSampler2DShaderBlock>(), {Make<zTextureShaderBlock>(texture), Make<zUVStreamShaderBlock>()});
    map.roots[zShaderMap::Diffuse] = sampler;
    map.roots[zShaderMap::Opacity] = new zSwizzleShaderBlock(sampler, 4, 0, 0, 0);
    zMetaFile document;
    document.AddRootTag(map.AsMetaTag(&document));
    EXPECT_NE(document.GetTag("ShaderMap:Diffuse:Block:Input"), nullptr);
    // The sampler's inputs are written again under the Opacity swizzle.
    EXPECT_NE(document.GetTag("ShaderMap:Opacity:Block:Input:Block:Input"), nullptr);
    // The map still holds one entry per distinct block: sampler, texture, UV and swizzle.
    EXPECT_EQ(document.GetTag("ShaderMap:Map")->GetChildCount(), 4);
}

} // namespace
