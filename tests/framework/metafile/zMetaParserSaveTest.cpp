/*
 * Checks that the metafile writer emits the expected text layout, refuses values, names and
 * nesting depths the reader would reject, and produces text that loads back into an identical
 * tree. Most tests build a zMetaFile in memory, write it with SaveText through the Save helper,
 * load the text with LoadText, and compare the trees with SameDocument, which recurses through
 * SameTree. A seeded Generator makes repeatable random documents and records the path of each tag
 * it creates, so a later loop can fetch the same tags from both trees. LogCapture shows what the
 * writer and reader log.
 */
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaParser.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/tools/zAsciiEncoder.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks the returned flag against expectOk, and returns the text even when saving fails.
std::string Save(const zMetaFile& document, bool expectOk = true)
{
    std::string text;
    EXPECT_EQ(zMetaParser::SaveText(&document, text), expectOk);
    return text;
}

// An unnamed tag compares as the empty string, so two unnamed tags match.
std::string Name(const zMetaTag* tag)
{
    return tag->GetName().Get() != nullptr ? tag->GetName().Get() : "";
}

// Walks both trees in step and reports the first mismatch with a slash-separated path of names.
// Floats compare by bit pattern, so 0.0 and −0.0 differ. Binary tags compare encoding, both sizes
// and the encoded bytes, not the decoded data.
testing::AssertionResult SameTree(const zMetaTag* a, const zMetaTag* b, const std::string& where)
{
    const std::string here = where + "/" + Name(a);
    if (Name(a) != Name(b))
        return testing::AssertionFailure() << here << ": name " << Name(b);
    if (a->GetType() != b->GetType())
        return testing::AssertionFailure() << here << ": type " << a->GetType() << " vs " << b->GetType();
    switch (a->GetType()) {
    case zMetaTag::TypeInteger:
        if (a->GetInteger() != b->GetInteger())
            return testing::AssertionFailure() << here << ": " << a->GetInteger() << " vs " << b->GetInteger();
        break;
    case zMetaTag::TypeFloat: {
        const float x = a->GetFloat();
        const float y = b->GetFloat();
        if (std::memcmp(&x, &y, sizeof x) != 0)
            return testing::AssertionFailure() << here << ": " << x << " vs " << y;
        break;
    }
    case zMetaTag::TypeString:
        if (std::strcmp(a->GetString(), b->GetString()) != 0)
            return testing::AssertionFailure() << here << ": '" << a->GetString() << "' vs '" << b->GetString() << "'";
        break;
    case zMetaTag::TypeShortcut:
        if (std::strcmp(a->GetShortcut(), b->GetShortcut()) != 0)
            return testing::AssertionFailure() << here << ": shortcut " << b->GetShortcut();
        break;
    case zMetaTag::TypeBinary:
        if (a->GetEncoding() != b->GetEncoding() || a->GetRawSize() != b->GetRawSize()
            || a->GetEncodedSize() != b->GetEncodedSize()
            || std::memcmp(a->GetEncodedData(), b->GetEncodedData(), size_t(a->GetEncodedSize())) != 0)
            return testing::AssertionFailure() << here << ": binary differs";
        break;
    default:
        break;
    }
    // Child counts are compared first, so the walk over b's children runs the same length as the
    // walk over a's.
    if (a->GetChildCount() != b->GetChildCount())
        return testing::AssertionFailure() << here << ": " << b->GetChildCount() << " children";
    for (const zMetaTag *x = a->GetFirstChild(), *y = b->GetFirstChild(); x != nullptr;
         x = x->GetNextSibling(), y = y->GetNextSibling()) {
        testing::AssertionResult same = SameTree(x, y, here);
        if (!same)
            return same;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult SameDocument(const zMetaFile& a, const zMetaFile& b)
{
    if (a.GetCount() != b.GetCount())
        return testing::AssertionFailure() << a.GetCount() << " vs " << b.GetCount() << " root tags";
    for (const zMetaTag *x = a.GetFirstRootTag(), *y = b.GetFirstRootTag(); x != nullptr;
         x = x->GetNextSibling(), y = y->GetNextSibling()) {
        testing::AssertionResult same = SameTree(x, y, "");
        if (!same)
            return same;
    }
    return testing::AssertionSuccess();
}

// Deterministic document with every type of tag, nesting, UU and yEnc blocks
// and shortcuts to tags that exist.
class Generator {
public:
    // A seed fixes every draw, so the same seed reproduces the whole document.
    explicit Generator(uint32_t seed) : state(seed) {}

    // Each root's path is recorded before the root is filled, so a shortcut always has at least
    // one target.
    void Fill(zMetaFile& document, int32_t roots)
    {
        for (int32_t i = 0; i < roots; ++i) {
            auto* root = document.AddRootTag(new zMetaTag(("Root" + std::to_string(i)).c_str()));
            paths.push_back(Name(root) + ";");
            FillNode(root, Name(root), 0);
        }
    }

    // Holds a path of the form Root3:name:name; for every tag except shortcuts, in creation order.
    // Empty or repeated names can make paths repeat.
    std::vector<std::string> paths;

private:
    // A linear congruential step. The low 8 bits of state are dropped and the upper 24 returned.
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // Returns a value from 0 to n − 1. n must not be zero.
    uint32_t Below(uint32_t n) { return Next() % n; }

    std::string RandomName()
    {
        // The alphabet has no minus, colon or blank, which the writer refuses in names. One name
        // in 40 is empty.
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.#@!&$%";
        if (Below(40) == 0)
            return "";
        std::string name;
        // The name is 1 to 12 characters long. sizeof − 1 leaves out the terminating NUL.
        const uint32_t length = 1 + Below(12);
        for (uint32_t i = 0; i < length; ++i)
            name += alphabet[Below(sizeof alphabet - 1)];
        return name;
    }

    std::string RandomText()
    {
        std::string text;
        // Up to 39 pieces. Backslashes only enter as an escaped quote or a doubled backslash, and
        // a bare quote or backslash drawn from the printable range becomes 'q'. The string
        // therefore never holds an unescaped quote or ends in a lone backslash.
        const uint32_t length = Below(40);
        for (uint32_t i = 0; i < length; ++i) {
            switch (Below(10)) {
            case 0: text += "\\\""; break;
            case 1: text += "\\\\"; break;
            case 2: text += char(0x80 + Below(128)); break;
            case 3: text += " \t\n</*>//"[Below(9)]; break;
            default: {
                char c = char(32 + Below(95));
                text += c == '"' || c == '\\' ? 'q' : c;
            }
            }
        }
        return text;
    }

    float RandomFloat()
    {
        // One draw in eight is 0.0 and one is −0.0. The rest are whole numbers from −10000000 to
        // 10000000 divided by 64, so a draw of 0 gives −156250.
        switch (Below(8)) {
        case 0: return 0.0f;
        case 1: return -0.0f;
        default: return float(int32_t(Below(20000001)) - 10000000) / 64.0f;
        }
    }

    int32_t RandomInteger()
    {
        // Covers the two int32 extremes, small values from −50 to 49, and otherwise a scrambled
        // 32-bit draw.
        switch (Below(6)) {
        case 0: return INT32_MIN;
        case 1: return INT32_MAX;
        case 2: return int32_t(Below(100)) - 50;
        default: return int32_t(Next() * 2654435761u);
        }
    }

    void FillNode(zMetaTag* node, const std::string& path, int32_t depth)
    {
        // A root gets 1–12 children and deeper nodes 1–6. Kind 7, a nested node, is only drawn
        // while depth < 4, so FillNode recurses no deeper than depth 4.
        const uint32_t count = 1 + Below(depth == 0 ? 12 : 6);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string name = RandomName();
            const uint32_t kind = Below(depth < 4 ? 8 : 7);
            zMetaTag* child = nullptr;
            switch (kind) {
            case 0: child = node->CreateChild(name.c_str()); break;
            case 1: child = node->CreateInteger(name.c_str(), RandomInteger()); break;
            case 2: child = node->CreateFloat(name.c_str(), RandomFloat()); break;
            case 3: child = node->CreateString(name.c_str(), RandomText().c_str()); break;
            case 4: {
                // Payloads are 1–300 bytes, or 1–5000 bytes one time in ten, filled with the low
                // byte of each draw. The encoding argument is 0 or 1.
                std::vector<uint8_t> bytes(1 + Below(Below(10) == 0 ? 5000 : 300));
                for (uint8_t& b : bytes)
                    b = uint8_t(Next());
                child = node->CreateBinary(name.c_str(), bytes.data(), int32_t(bytes.size()), int32_t(Below(2)));
                break;
            }
            case 5:
                // A shortcut targets a random recorded path. Fill records the root's path first,
                // so the list is never empty here.
                child = node->CreateShortcut(name.c_str(), paths[Below(uint32_t(paths.size()))].c_str());
                break;
            case 6: child = node->CreateBool(name.c_str(), Below(2) == 0); break;
            default: {
                child = node->CreateChild(name.c_str());
                FillNode(child, path + ":" + name, depth + 1);
                break;
            }
            }
            // ASSERT_NE only returns from this helper, so the test checks HasFatalFailure after
            // Fill.
            ASSERT_NE(child, nullptr);
            // Shortcuts are not recorded, so no shortcut targets another shortcut.
            if (kind != 5)
                paths.push_back(path + ":" + name + ";");
        }
    }

    // The only source of randomness, advanced by Next.
    uint32_t state;
};

// A chain of levels tags, each the only child of the one before, below one
// root tag of the document; the deepest is a pure tag.
void AddChain(zMetaFile& document, int32_t levels)
{
    // The root is level 1 and each loop pass goes one level deeper, giving levels tags in all.
    zMetaTag* tag = document.AddRootTag(new zMetaTag("A"));
    for (int32_t i = 1; i < levels; ++i)
        tag = tag->CreateChild("A");
}

// The same chain as ZML text.
std::string ChainText(int32_t levels)
{
    // For 3 levels this is the header, two "<A=" lines, "<A>", then two ">" lines. It has the same
    // nesting as the writer's output but no tab indentation.
    std::string text = "<ZML=1.0>\n";
    for (int32_t i = 1; i < levels; ++i)
        text += "<A=\n";
    text += "<A>\n";
    for (int32_t i = 1; i < levels; ++i)
        text += ">\n";
    return text;
}

int32_t ChainLevels(const zMetaFile& document)
{
    // Counts the tags down the first-child chain from the first root.
    int32_t levels = 0;
    for (const zMetaTag* tag = document.GetFirstRootTag(); tag != nullptr; tag = tag->GetFirstChild())
        ++levels;
    return levels;
}

} // namespace

TEST(MetaParserSave, WritesTheExactLayout)
{
    zMetaFile document;
    zMetaTag* root = document.AddRootTag(new zMetaTag("Root"));
    root->CreateChild("P");
    root->CreateInteger("I", -3);
    root->CreateFloat("F", 0.5f);
    root->CreateString("S", "a b");
    root->CreateShortcut("L", "Root:I;");
    const uint8_t yenc[3] = {1, 2, 3};
    root->CreateBinary("Y", yenc, 3, zAsciiEncoder::EncodingYEnc);
    const uint8_t zero = 0;
    root->CreateBinary("U", &zero, 1, zAsciiEncoder::EncodingUU);
    root->CreateChild("N")->CreateInteger("X", 1);
    // E gets a child and then loses it. The resulting node with no children is still written as an
    // opening and a closing line.
    zMetaTag* empty = root->CreateChild("E");
    empty->GetChildren().Remove(empty->CreateChild("Gone"));
    // The unnamed tag is skipped with a '[*]' notice, and saving still succeeds.
    root->AddChild(new zMetaTag());
    document.AddRootTag(new zMetaTag("Last", 123456.75f));

    LogCapture log;
    // Each nesting level adds a tab. Nodes open with "<Name=" and close with a ">" line at the
    // parent's indent, and a childless tag prints as "<Name>". Floats show six decimals, strings
    // and shortcuts are quoted, and a shortcut is marked with '@'.
    EXPECT_EQ(Save(document), "<ZML=1.0>\n"
                              "<Root=\n"
                              "\t<P>\n"
                              "\t<I=-3>\n"
                              "\t<F=0.500000>\n"
                              "\t<S=\"a b\">\n"
                              "\t<L=@\"Root:I;\">\n"
                              "\t<Y==3:3@\n+,->\n"
                              "\t<U==6:1\n#    \n>\n"
                              "\t<N=\n"
                              "\t\t<X=1>\n"
                              "\t>\n"
                              "\t<E=\n"
                              "\t>\n"
                              ">\n"
                              "<Last=123456.750000>\n");
    EXPECT_TRUE(log.Contains("[*] zMetaParser::SaveTag ("));
    EXPECT_TRUE(log.Contains("Ignoring invalid metatag ''.\n"));

    // An empty document writes only the header line.
    zMetaFile none;
    EXPECT_EQ(Save(none), "<ZML=1.0>\n");
}

TEST(MetaParserSave, AChildlessNodeReadsBackAsAPureTag)
{
    zMetaFile document;
    zMetaTag* node = document.AddRootTag(new zMetaTag("N"));
    // Removing the only child leaves a TypeNode. Written as an empty node, it loads back as
    // TypePure, so this round trip changes the type.
    node->GetChildren().Remove(node->CreateChild("C"));
    ASSERT_EQ(node->GetType(), zMetaTag::TypeNode);
    const std::string text = Save(document);
    zMetaFile back;
    ASSERT_TRUE(zMetaParser::LoadText(text.data(), text.size(), &back));
    EXPECT_EQ(back.GetFirstRootTag()->GetType(), zMetaTag::TypePure);
}

TEST(MetaParserSave, RefusesValuesThatWouldNotReadBack)
{
    struct Case {
        const char* what;
        zMetaTag* tag;
        const char* message;
    };
    auto shortcut = [](const char* path) {
        auto* tag = new zMetaTag("L");
        tag->SetShortcut(path);
        return tag;
    };
    // Each bad tag sits under a second root, after a valid one, and its refusal fails the whole
    // save. The log message names the tag and the reason. In "escaped then trailing", the escaped
    // quote passes and only the final lone backslash is refused.
    const Case cases[] = {
        {"bare quote", new zMetaTag("S", "say \"hi"), "string tag 'S' holds an unescaped double quote"},
        {"trailing backslash", new zMetaTag("S", "dir\\"), "string tag 'S' holds an unescaped double quote or ends in a backslash"},
        {"escaped then trailing", new zMetaTag("S", "a\\\"\\"), "ends in a backslash"},
        {"shortcut quote", shortcut("A\"B;"), "shortcut tag 'L' holds"},
        {"nan", new zMetaTag("F", std::numeric_limits<float>::quiet_NaN()), "float tag 'F' holds no finite number"},
        {"inf", new zMetaTag("F", std::numeric_limits<float>::infinity()), "float tag 'F' holds no finite number"},
        {"-inf", new zMetaTag("F", -std::numeric_limits<float>::infinity()), "float tag 'F' holds no finite number"},
        {"name with minus", new zMetaTag("my-tag", 1), "tag name 'my-tag' holds a character that ends a name"},
        {"name with colon", new zMetaTag("a:b"), "tag name 'a:b' holds"},
        {"name with blank", new zMetaTag("a b", "x"), "tag name 'a b' holds"},
    };
    for (const Case& c : cases) {
        zMetaFile document;
        document.AddRootTag(new zMetaTag("Before", 1));
        document.AddRootTag(new zMetaTag("Holder"))->AddChild(c.tag);
        LogCapture log;
        Save(document, false);
        EXPECT_TRUE(log.Contains("[!] zMetaParser::SaveTag (")) << c.what;
        EXPECT_TRUE(log.Contains(c.message)) << c.what;
    }

    // Escaped quotes and doubled backslashes are fine.
    zMetaFile fine;
    // Both strings load back unchanged, so backslash escapes are kept as written, not translated.
    fine.AddRootTag(new zMetaTag("S", "a\\\"b\\\\"));
    fine.AddRootTag(new zMetaTag("T", "\\n\\t"));
    const std::string text = Save(fine);
    zMetaFile back;
    ASSERT_TRUE(zMetaParser::LoadText(text.data(), text.size(), &back));
    EXPECT_STREQ(back.GetString("S;"), "a\\\"b\\\\");
    EXPECT_STREQ(back.GetString("T;"), "\\n\\t");
}

TEST(MetaParserSave, WhatIsWrittenReadsBackIdentical)
{
    // Each seed gives a different random document with six roots.
    for (uint32_t seed : {1u, 2u, 3u, 77u, 1234u}) {
        zMetaFile document("generated.zml");
        Generator generator(seed);
        generator.Fill(document, 6);
        ASSERT_FALSE(HasFatalFailure());

        const std::string text = Save(document);
        zMetaFile back;
        LogCapture log;
        ASSERT_TRUE(zMetaParser::LoadText(text.data(), text.size(), &back, "generated.zml")) << seed;
        // Writer output must load without a single log line.
        EXPECT_TRUE(log.lines.empty()) << seed;
        EXPECT_TRUE(SameDocument(document, back)) << seed;
        // Saving the loaded tree reproduces the text, so load followed by save returns the same
        // text.
        EXPECT_EQ(Save(back), text) << seed;

        // Binary values decode to the same bytes and shortcuts resolve alike.
        for (const std::string& path : generator.paths) {
            // Both trees must agree on whether each path resolves, even where names repeat or are
            // empty.
            const zMetaTag* a = document.GetTag(path.c_str());
            const zMetaTag* b = back.GetTag(path.c_str());
            ASSERT_EQ(a == nullptr, b == nullptr) << path;
            if (a == nullptr || a->GetType() != zMetaTag::TypeBinary)
                continue;
            std::vector<uint8_t> x(size_t(a->GetRawSize())), y(size_t(b->GetRawSize()));
            // Binary tags are also decoded here, because SameTree compares only the encoded form.
            ASSERT_TRUE(a->GetBinaryData(x.data(), int32_t(x.size())));
            ASSERT_TRUE(b->GetBinaryData(y.data(), int32_t(y.size())));
            EXPECT_EQ(x, y) << path;
        }
    }
}

// Every float reads back as the same 32-bit value, in plain decimals (the
// reader takes no exponent); where six decimals already pin the value down,
// the text is what "%f" writes, so files of ordinary values stay as they were.
TEST(MetaParserSave, FloatsReadBackAsWrittenAtEveryMagnitude)
{
    zMetaFile document;
    uint32_t state = 99;
    // Mantissas in [0.5, 1.5) with a random sign are scaled by 2^−80 up to 2^119. The float
    // extremes max and lowest are added afterwards.
    for (int i = 0; i < 3000; ++i) {
        state = state * 1664525u + 1013904223u;
        const float mantissa = float(state >> 8) / float(1 << 24) + 0.5f;
        const float value = std::ldexp((state & 1) ? -mantissa : mantissa, int(state % 200) - 80);
        document.AddRootTag(new zMetaTag("F", value));
    }
    document.AddRootTag(new zMetaTag("Max", std::numeric_limits<float>::max()));
    document.AddRootTag(new zMetaTag("Min", std::numeric_limits<float>::lowest()));
    const std::string first = Save(document);
    zMetaFile once;
    ASSERT_TRUE(zMetaParser::LoadText(first.data(), first.size(), &once));
    EXPECT_TRUE(SameDocument(document, once));
    EXPECT_EQ(Save(once), first);

    // Each value's text against "%f".
    size_t at = first.find('\n') + 1;
    // Parsing starts after the header line. Each tag is one line "<Name=value>", so the value lies
    // between the first '=' and the next '>', and end + 2 skips past ">\n".
    int32_t asPrintf = 0;
    for (const zMetaTag* tag = document.GetFirstRootTag(); tag != nullptr; tag = tag->GetNextSibling()) {
        const size_t begin = first.find('=', at) + 1;
        const size_t end = first.find('>', begin);
        const std::string written = first.substr(begin, end - begin);
        at = end + 2;
        char printed[64];
        std::snprintf(printed, sizeof printed, "%f", double(tag->GetFloat()));
        // Where "%f" already reads back as the same float, the writer must print exactly that
        // text. Otherwise it may print more digits.
        if (std::strtof(printed, nullptr) == tag->GetFloat()) {
            EXPECT_EQ(written, printed);
            ++asPrintf;
        }
        // Only digits, minus and dot may appear; there is never an exponent.
        EXPECT_EQ(written.find_first_not_of("-0123456789."), std::string::npos) << written;
    }
    // More than a thousand of the 3000 values must fall into the "%f" branch, so that branch is
    // actually exercised.
    EXPECT_GT(asPrintf, 1000);
}

TEST(MetaParserSave, EachFloatReadsBackAsTheSame32BitValue)
{
    // Where six decimals would lose the value, the writer prints more. For example, 1e−7, which
    // "%f" prints as 0.000000, is written 0.0000001. The denormal cases have no fixed text and
    // only have to read back.
    const struct {
        const char* name;
        float value;
        const char* text;
    } cases[] = {
        {"third", 1.0f / 3.0f, "0.33333334"},
        {"minus_third", -1.0f / 3.0f, "-0.33333334"},
        {"pi", 3.14159265f, "3.1415927"},
        {"half_root_two", 0.70710678f, "0.70710677"},
        {"tenth_of_a_millionth", 1e-7f, "0.0000001"},
        {"quarter_millionth", 2.5e-7f, "0.00000025"},
        {"smallest_normal", std::numeric_limits<float>::min(), nullptr},
        {"largest_denormal", std::nextafter(std::numeric_limits<float>::min(), 0.0f), nullptr},
        {"smallest_denormal", std::numeric_limits<float>::denorm_min(), nullptr},
        {"above_one", std::nextafter(1.0f, 2.0f), "1.0000001"},
        // Six decimals are exact here: the text stays "%f".
        {"large_whole", std::nextafter(2e7f, 0.0f), "19999998.000000"},
        {"negative_zero", -0.0f, "-0.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zMetaFile document;
        document.AddRootTag(new zMetaTag("F", c.value));
        const std::string text = Save(document);
        if (c.text != nullptr) {
            EXPECT_EQ(text, std::string("<ZML=1.0>\n<F=") + c.text + ">\n");
        }
        zMetaFile back;
        ASSERT_TRUE(zMetaParser::LoadText(text.data(), text.size(), &back));
        EXPECT_TRUE(SameDocument(document, back));
    }
}

// The writer refuses the nesting the reader refuses, before anything reaches
// the file; no depth of tree exhausts the stack while it is written or freed.
TEST(MetaParserSave, NestingTheReaderRefusesIsNotWritten)
{
    // The deepest chain the reader accepts must also be written. One more level is refused by both
    // the reader and the writer.
    const struct {
        const char* name;
        int32_t levels;
        bool written;
    } cases[] = {
        {"deepest_the_reader_takes", zMetaParser::MaxTagDepth + 1, true},
        {"one_level_more", zMetaParser::MaxTagDepth + 2, false},
        {"three_hundred", 300, false},
        {"forty_thousand", 40000, false},
        {"a_million", 1000000, false},
    };
    TempDir dir;
    const std::string old = "<ZML=1.0>\n<Old=1>\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rewritten with the old content on each pass, so a refused save can be shown
        // to leave it untouched.
        const std::string path = dir.Write("kept.zml", old);
        {
            const std::string text = ChainText(c.levels);
            zMetaFile read;
            LogCapture quiet;
            // Loading the same chain as text checks that the reader's limit matches the writer's.
            // Its log is captured and not examined.
            EXPECT_EQ(zMetaParser::LoadText(text.data(), text.size(), &read), c.written);
        }
        {
            zMetaFile document;
            AddChain(document, c.levels);
            LogCapture log;
            // When saving to a file is refused, there is exactly one error line and kept.zml still
            // holds the old text.
            EXPECT_EQ(zMetaParser::Save(path.c_str(), &document), c.written);
            if (c.written) {
                EXPECT_TRUE(log.lines.empty());
            } else {
                EXPECT_EQ(log.lines.size(), 1u);
                EXPECT_TRUE(log.Contains("[!] zMetaParser::SaveTag ("));
                EXPECT_TRUE(log.Contains("tag 'A' is nested deeper than 256 levels, not written.\n"));
                EXPECT_TRUE(dir.Read("kept.zml") == old) << "the old file was replaced";
            }
            // A caller's negative depth counts as the root's.
            std::string text;
            // Started with the depth clamped to the root's, this single-tag call must give the
            // same result as saving the whole document.
            EXPECT_EQ(zMetaParser::SaveTag(text, &document, document.GetFirstRootTag(), -1000000), c.written);
        }
        if (c.written) {
            zMetaFile back;
            // The written file loads back with every level intact.
            ASSERT_TRUE(zMetaParser::Load(path.c_str(), &back));
            EXPECT_EQ(ChainLevels(back), c.levels);
        }
    }
}
