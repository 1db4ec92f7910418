/*
 * Tests the tag tree and the document built from it: typed values and how each type reads as a
 * number, which tags take children and where they go, replacing values, binary round trips, lookup
 * by name and by path, shortcut resolution and its limits, iteration, and the document's typed
 * getters with defaults. Most lookup tests share the document from SampleDocument, and children
 * are read through Names, which walks NextChild with a cursor. Where diagnostics matter, a
 * LogCapture is opened before the call and its lines are matched as exact text fragments.
 */
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/tools/zAsciiEncoder.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Root "A" (node) holding "B" (node holding integer "C" = 7), float "F",
// string "S"; root "I" integer -5; root "Link" shortcut to "A:B;".
std::unique_ptr<zMetaFile> SampleDocument()
{
    auto document = std::make_unique<zMetaFile>("sample.zml");
    // AddRootTag hands back the tag it was given, so children can be created on it straight away.
    zMetaTag* a = document->AddRootTag(new zMetaTag("A"));
    a->CreateChild("B")->CreateInteger("C", 7);
    a->CreateFloat("F", 2.5f);
    a->CreateString("S", "text");
    // This negative integer is what the typed-getter test later reads as a true bool and as the
    // float -5.0.
    document->AddRootTag(new zMetaTag("I", -5));
    auto* link = new zMetaTag("Link");
    // The shortcut resolves to B, so a path through "Link" continues among B's children, as with
    // "Link:C;".
    link->SetShortcut("A:B;");
    document->AddRootTag(link);
    return document;
}

// With a null document, shortcut children are listed under their own names. With a document,
// NextChild resolves them and skips any that cannot resolve, as the iterator test shows.
std::vector<std::string> Names(const zMetaTag& parent, const zMetaFile* document)
{
    std::vector<std::string> names;
    zLinkedListCursor cursor;
    while (zMetaTag* child = parent.NextChild(cursor, document))
        names.emplace_back(child->GetName().Get() != nullptr ? child->GetName().Get() : "");
    return names;
}

} // namespace

TEST(MetaTag, ConstructorsGiveTheirTypes)
{
    EXPECT_EQ(zMetaTag().GetType(), zMetaTag::TypeUnset);
    EXPECT_EQ(zMetaTag("P").GetType(), zMetaTag::TypePure);
    zMetaTag integer("I", 42);
    EXPECT_EQ(integer.GetType(), zMetaTag::TypeInteger);
    EXPECT_EQ(integer.GetInteger(), 42);
    zMetaTag number("F", 0.25f);
    EXPECT_EQ(number.GetType(), zMetaTag::TypeFloat);
    EXPECT_EQ(number.GetFloat(), 0.25f);
    zMetaTag text("S", "hello");
    EXPECT_EQ(text.GetType(), zMetaTag::TypeString);
    EXPECT_STREQ(text.GetString(), "hello");
    EXPECT_TRUE(text.GetName() == "S");

    // One tag is reused: InitBool stores true as integer 1 and false as 0, and each call renames
    // the tag.
    zMetaTag flag;
    flag.InitBool("On", true);
    EXPECT_EQ(flag.GetType(), zMetaTag::TypeInteger);
    EXPECT_EQ(flag.GetInteger(), 1);
    flag.InitBool("Off", false);
    EXPECT_EQ(flag.GetInteger(), 0);
    EXPECT_TRUE(flag.GetName() == "Off");
}

TEST(MetaTag, NumbersReadFromIntegerAndFloatTagsAlike)
{
    zMetaTag binary("B");
    const uint8_t bytes[3] = {1, 2, 3};
    binary.SetBinary(bytes, 3, zAsciiEncoder::EncodingUU);
    zMetaTag shortcut("L");
    shortcut.SetShortcut("X;");
    struct Case {
        const zMetaTag* tag;
        int32_t integer;
        float number;
    };
    // Per the cases below, floats truncate toward zero (-2.75 reads as -2), and 3e9 exceeds
    // INT32_MAX and reads as INT32_MAX. A string holding "12" is not parsed; like pure, binary and
    // shortcut tags, it reads as -999 through both readers.
    zMetaTag i("I", -3), f("F", -2.75f), big("G", 3e9f), s("S", "12"), p("P");
    const Case cases[] = {
        {&i, -3, -3.0f}, {&f, -2, -2.75f}, {&big, INT32_MAX, 3e9f}, {&s, -999, -999.0f},
        {&p, -999, -999.0f}, {&binary, -999, -999.0f}, {&shortcut, -999, -999.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.tag->GetInteger(), c.integer) << c.tag->GetName().Get();
        EXPECT_EQ(c.tag->GetFloat(), c.number) << c.tag->GetName().Get();
    }
}

TEST(MetaTag, OnlyPureTagsAndNodesTakeChildren)
{
    const uint8_t bytes[2] = {9, 8};
    std::vector<std::unique_ptr<zMetaTag>> refusing;
    refusing.push_back(std::make_unique<zMetaTag>("I", 1));
    refusing.push_back(std::make_unique<zMetaTag>("F", 1.0f));
    refusing.push_back(std::make_unique<zMetaTag>("S", "s"));
    refusing.push_back(std::make_unique<zMetaTag>("B"));
    refusing.back()->SetBinary(bytes, 2, zAsciiEncoder::EncodingYEnc);
    refusing.push_back(std::make_unique<zMetaTag>("L"));
    refusing.back()->SetShortcut("I;");
    // A default-constructed tag is unset and is refused just like the valued ones.
    refusing.push_back(std::make_unique<zMetaTag>());
    // Each refused parent must come out unchanged: AddChild returns null, the type and child count
    // stay as they were, the child's prev/next stay null, and the error names the parent.
    // CreateInteger is refused the same way.
    for (auto& parent : refusing) {
        const int32_t type = parent->GetType();
        LogCapture log;
        zMetaTag child("C");
        EXPECT_EQ(parent->AddChild(&child), nullptr);
        EXPECT_EQ(parent->GetType(), type);
        EXPECT_EQ(parent->GetChildCount(), 0);
        EXPECT_EQ(child.prev, nullptr);
        EXPECT_EQ(child.next, nullptr);
        EXPECT_TRUE(log.Contains("[!] zMetaTag::AddChild ("));
        EXPECT_TRUE(log.Contains("cannot add child to tag '" + std::string(parent->GetName().Get() ? parent->GetName().Get() : "")
                                 + "' as it is neither a pure tag or a node.\n"));
        EXPECT_EQ(parent->CreateInteger("X", 1), nullptr);
    }

    zMetaTag pure("P");
    // Creating a child turns the pure tag into a node, which still accepts further children.
    zMetaTag* b = pure.CreateChild("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pure.GetType(), zMetaTag::TypeNode);
    EXPECT_EQ(pure.AddChild(nullptr), nullptr);
    // With anchor b, true inserts before it and false after it. A, B, C and then the appended D
    // give the checked order.
    pure.AddChild(new zMetaTag("A"), b, true);
    pure.AddChild(new zMetaTag("C"), b, false);
    pure.CreateString("D", "d");
    EXPECT_EQ(Names(pure, nullptr), (std::vector<std::string>{"A", "B", "C", "D"}));

    // A tag already linked somewhere is refused rather than relinked.
    LogCapture log;
    EXPECT_EQ(pure.AddChild(b), nullptr);
    zMetaTag other("O");
    EXPECT_EQ(other.AddChild(b), nullptr);
    zMetaTag stranger("X");
    zMetaTag e("E");
    // An anchor that is not one of this tag's children is refused, so the count stays at 4.
    EXPECT_EQ(pure.AddChild(&e, &stranger), nullptr);
    EXPECT_EQ(pure.GetChildCount(), 4);
    EXPECT_EQ(other.GetChildCount(), 0);
}

TEST(MetaTag, ChangingAValueFreesTheOldOne)
{
    // Leaks show under the sanitizer build.
    zMetaTag tag("T", "first");
    // Each setter replaces both the value and the type. After binary, the string reader gives
    // null; a string has encoded size 0; SetInteger drops the shortcut; ClearValue returns the tag
    // to unset.
    tag.SetString("second");
    EXPECT_STREQ(tag.GetString(), "second");
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(tag.SetBinary(bytes, 4, zAsciiEncoder::EncodingYEnc));
    EXPECT_EQ(tag.GetString(), nullptr);
    tag.SetString("third");
    EXPECT_EQ(tag.GetType(), zMetaTag::TypeString);
    EXPECT_EQ(tag.GetEncodedSize(), 0);
    tag.SetShortcut("A;");
    EXPECT_STREQ(tag.GetShortcut(), "A;");
    tag.SetInteger(3);
    EXPECT_EQ(tag.GetShortcut(), nullptr);
    tag.ClearValue();
    EXPECT_EQ(tag.GetType(), zMetaTag::TypeUnset);
}

// A tag given its own text (a copy from one of its readers) keeps it: the
// old value is freed only once the new one is made.
TEST(MetaTag, AValueSetFromItsOwnTextKeepsIt)
{
    zMetaTag tag("T", "same words");
    // The argument points into the tag's own storage, so the new copy must be made before the old
    // text is freed.
    ASSERT_TRUE(tag.SetString(tag.GetString()));
    EXPECT_STREQ(tag.GetString(), "same words");
    ASSERT_TRUE(tag.SetShortcut("A;B;"));
    ASSERT_TRUE(tag.SetShortcut(tag.GetShortcut()));
    EXPECT_STREQ(tag.GetShortcut(), "A;B;");
}

TEST(MetaTag, BinaryValuesDecodeBackIntoTheRawSize)
{
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    for (int32_t encoding : {zAsciiEncoder::EncodingUU, zAsciiEncoder::EncodingYEnc}) {
        zMetaTag tag("Data");
        ASSERT_TRUE(tag.SetBinary(data.data(), int32_t(data.size()), encoding));
        EXPECT_EQ(tag.GetType(), zMetaTag::TypeBinary);
        EXPECT_EQ(tag.GetEncoding(), encoding);
        // The raw size is kept alongside the encoded text, so the decoder knows how many bytes to
        // restore.
        EXPECT_EQ(tag.GetRawSize(), 300);
        std::vector<uint8_t> out(300);
        ASSERT_TRUE(tag.GetBinaryData(out.data(), int32_t(out.size())));
        EXPECT_EQ(out, data);

        LogCapture log;
        // A null output buffer fails with an error that names the tag, and decodes nothing.
        EXPECT_FALSE(tag.GetBinaryData(nullptr, 300));
        EXPECT_TRUE(log.Contains("[!] zMetaTag::GetBinaryData ("));
        EXPECT_TRUE(log.Contains("no output buffer to decode binary tag 'Data'.\n"));
    }

    LogCapture log;
    zMetaTag empty("E");
    // Zero length is refused with a "[*]" note. A null source and an encoding value the setter
    // does not accept are refused too, and the tag stays unset in every case.
    EXPECT_FALSE(empty.SetBinary(data.data(), 0, zAsciiEncoder::EncodingUU));
    EXPECT_EQ(empty.GetType(), zMetaTag::TypeUnset);
    EXPECT_TRUE(log.Contains("[*] zMetaTag::SetBinary ("));
    EXPECT_TRUE(log.Contains("NULL size ASCII encoded binary tag 'E'.\n"));
    EXPECT_FALSE(empty.SetBinary(nullptr, 10, zAsciiEncoder::EncodingUU));
    EXPECT_FALSE(empty.SetBinary(data.data(), 10, 2));
    EXPECT_EQ(empty.GetType(), zMetaTag::TypeUnset);
}

TEST(MetaTag, ChildrenAreFoundByName)
{
    auto document = SampleDocument();
    const zMetaTag* a = document->GetFirstRootTag();
    static const zString s("S");
    ASSERT_NE(a->FindChild(s), nullptr);
    EXPECT_STREQ(a->FindChild(s)->GetString(), "text");
    EXPECT_EQ(a->FindChild("F")->GetFloat(), 2.5f);
    EXPECT_EQ(a->FindChild("Missing"), nullptr);
    // FindChild looks only at direct children: C sits under B, so it is not found from A.
    EXPECT_EQ(a->FindChild("C"), nullptr);
}

// Each path is queried with logging on and then off. Both calls must return the same tag, and the
// quiet call must log nothing. A missing final ';' still resolves but logs a note. Leading or
// doubled ':' are tolerated. "A;B;" stops at the first ';' and returns A. Descending through a
// string tag fails. Links resolve in place of their target, with or without a tail.
TEST(MetaTag, PathQueriesFollowTheirSyntax)
{
    auto document = SampleDocument();
    struct Case {
        const char* path;
        const char* found;
        const char* logged;
    };
    const Case cases[] = {
        {"A:B:C;", "C", nullptr},
        {"A:B:C", "C", "[*] zMetaTag::GetTagEx ("},
        {"A:B:C", "C", "incomplete path 'A:B:C' (missing ';').\n"},
        {"::A;", "A", nullptr},
        {"A::B;", "B", nullptr},
        {"A;B;", "A", nullptr},
        {";", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"A:S:X;", nullptr, "'A:S:X;' is deeper than lowest tree node.\n"},
        {"A:Nope;", nullptr, "!! Error 'Nope' in 'A:Nope;' not found.\n"},
        {"A:Nope;", nullptr, "LListID failed to find 'Nope'.\n"},
        {"A:", nullptr, "[!] zMetaTag::GetTagEx ("},
        {"A:", nullptr, "unexpected end of path'A:'.\n"},
        {"Link:C;", "C", nullptr},
        {"Link;", "B", nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The second argument enables the "[*]" and "!!" diagnostics checked here. The quiet
        // second pass below shows none of them appear when it is false.
        zMetaTag* found = document->GetTag(c.path, true);
        if (c.found == nullptr) {
            EXPECT_EQ(found, nullptr) << c.path;
        } else {
            ASSERT_NE(found, nullptr) << c.path;
            EXPECT_TRUE(found->GetName() == c.found) << c.path;
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.path;
        }

        LogCapture quiet;
        EXPECT_EQ(document->GetTag(c.path, false), found) << c.path;
        EXPECT_TRUE(quiet.lines.empty()) << c.path;
    }

    // Without a document a shortcut is the tag itself, and the search goes on
    // in the list that holds it.
    zMetaTag* link = zMetaTag::GetTagEx(document.get(), "Link;", nullptr, false);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetType(), zMetaTag::TypeShortcut);
    EXPECT_TRUE(zMetaTag::GetTagEx(document.get(), "Link:I;", nullptr, false)->GetName() == "I");
    // A tag's own GetTag resolves the path relative to its children.
    EXPECT_EQ(document->GetFirstRootTag()->GetTag("B:C;")->GetInteger(), 7);
    // The path finds C, but its type is integer, so the typed lookup gives null.
    EXPECT_EQ(document->GetFirstRootTag()->GetTypedTag("B:C;", zMetaTag::TypeFloat), nullptr);
}

TEST(MetaTag, ShortcutsThatCannotResolveGiveNullAndAnErrorEvenWithoutLogging)
{
    zMetaFile document("loops.zml");
    auto* node = document.AddRootTag(new zMetaTag("N"));
    node->CreateShortcut("Dangling", "Nowhere;");
    // Shortcuts pointing at each other, and one at itself.
    document.AddRootTag(new zMetaTag("X"))->SetShortcut("Y;");
    document.AddRootTag(new zMetaTag("Y"))->SetShortcut("X;");
    document.AddRootTag(new zMetaTag("Self"))->SetShortcut("Self:Deeper;");
    // A missing target, a pair of shortcuts naming each other, and one that points back through
    // itself all give null. They also log a "[!]" error even though logging is off.
    for (const char* path : {"N:Dangling;", "X;", "Y:Z;", "Self;"}) {
        LogCapture log;
        EXPECT_EQ(document.GetTag(path, false), nullptr) << path;
        EXPECT_TRUE(log.Contains("[!] zMetaTag::GetTagEx (")) << path;
        EXPECT_TRUE(log.Contains("failed runtime ZML shortcut resolution '")) << path;
    }
}

TEST(MetaTag, OneQueryResolvesABoundedNumberOfShortcuts)
{
    zMetaFile document("steps.zml");
    document.AddRootTag(new zMetaTag("N"))->CreateShortcut("s", "N;");
    // Each ":s" is one hop back to N, for example path(2) is "N:s:s;".
    auto path = [](int32_t hops) {
        std::string text = "N";
        for (int32_t i = 0; i < hops; ++i)
            text += ":s";
        return text + ";";
    };
    EXPECT_TRUE(document.GetTag(path(zMetaTag::MaxShortcutSteps).c_str())->GetName() == "N");
    LogCapture log;
    // One hop past the limit fails, and the error quotes the shortcut's target text.
    EXPECT_EQ(document.GetTag(path(zMetaTag::MaxShortcutSteps + 1).c_str()), nullptr);
    EXPECT_TRUE(log.Contains("failed runtime ZML shortcut resolution 'N;'.\n"));
}

TEST(MetaTag, IteratorsResolveShortcutsAndSkipDanglingOnes)
{
    zMetaFile document("iterate.zml");
    document.AddRootTag(new zMetaTag("Target", 5));
    auto* parent = document.AddRootTag(new zMetaTag("Parent"));
    parent->CreateInteger("First", 1);
    parent->CreateShortcut("Gone", "Missing;");
    parent->CreateShortcut("ToTarget", "Target;");
    parent->CreateInteger("Last", 3);
    document.AddRootTag(new zMetaTag("RootGone"))->SetShortcut("Missing;");
    document.AddRootTag(new zMetaTag("RootLink"))->SetShortcut("Parent:Last;");

    // Without a document, nothing is resolved: both shortcuts appear under their own names.
    EXPECT_EQ(Names(*parent, nullptr), (std::vector<std::string>{"First", "Gone", "ToTarget", "Last"}));
    {
        LogCapture log;
        // With a document, "Gone" is skipped and logged as a "[*]" note naming it, and "ToTarget"
        // comes back as the Target tag.
        EXPECT_EQ(Names(*parent, &document), (std::vector<std::string>{"First", "Target", "Last"}));
        EXPECT_TRUE(log.Contains("[*] zMetaTag::NextChild ("));
        EXPECT_TRUE(log.Contains("'Gone'"));
    }
    {
        LogCapture log;
        std::vector<std::string> roots;
        zLinkedListCursor cursor;
        // With resolving on, RootGone is skipped and RootLink comes back as Parent's child "Last".
        while (zMetaTag* tag = document.NextRootTag(cursor, true))
            roots.emplace_back(tag->GetName().Get());
        EXPECT_EQ(roots, (std::vector<std::string>{"Target", "Parent", "Last"}));
        EXPECT_TRUE(log.Contains("[*] zMetaFile::NextRootTag ("));
    }
    std::vector<std::string> raw;
    zLinkedListCursor cursor;
    while (zMetaTag* tag = document.NextRootTag(cursor, false))
        raw.emplace_back(tag->GetName().Get());
    // Without resolving, all four roots come back, shortcuts included.
    EXPECT_EQ(raw.size(), 4u);
}

TEST(MetaFile, TypedLookupsKeepTheirDefaults)
{
    auto document = SampleDocument();
    EXPECT_EQ(document->GetInt("A:B:C;", 0), 7);
    // GetInt does not convert a float tag and returns the default. GetFloat, by contrast, does
    // convert an integer, giving -5.0.
    EXPECT_EQ(document->GetInt("A:F;", 11), 11);
    EXPECT_EQ(document->GetInt("Link:C;", 0), 7);
    // The integer -5 is nonzero, so it reads as true. A missing path returns the default.
    EXPECT_TRUE(document->GetBool("I;", false));
    EXPECT_TRUE(document->GetBool("Missing;", true));
    EXPECT_FALSE(document->GetBool("A:S;", false));
    EXPECT_EQ(document->GetFloat("A:F;", 0.0f), 2.5f);
    EXPECT_EQ(document->GetFloat("I;", 0.0f), -5.0f);
    EXPECT_EQ(document->GetFloat("A:S;", 1.5f), 1.5f);
    EXPECT_STREQ(document->GetString("A:S;"), "text");
    // A non-string tag gives the default text rather than null.
    EXPECT_STREQ(document->GetString("I;", "none"), "none");
    // B reports as a node because it holds child C. The same lookup asked for a pure tag gives
    // null.
    EXPECT_NE(document->GetTypedTag("A:B;", zMetaTag::TypeNode), nullptr);
    EXPECT_EQ(document->GetTypedTag("A:B;", zMetaTag::TypePure), nullptr);
}
