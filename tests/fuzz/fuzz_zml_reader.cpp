#include "InputFS.h"
#include "framework/filesystem/zStream.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaParser.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using fuzz_support::MemoryFS;
using fuzz_support::Silent;

// Visits every tag the way readers do: children with shortcuts resolved,
// numbers, binary data decoded into its raw size.
void Walk(const zMetaFile& document, const zMetaTag* tag, int32_t depth, int32_t& visits)
{
    // Shortcuts to ancestors make the walk a graph; bound it.
    if (++visits > 20000)
        return;
    tag->GetFloat();
    tag->GetInteger();
    if (tag->GetType() == zMetaTag::TypeBinary && tag->GetRawSize() <= (1 << 20)) {
        std::vector<uint8_t> data(size_t(tag->GetRawSize()) + 1);
        tag->GetBinaryData(data.data(), tag->GetRawSize());
    }
    if (depth > 8)
        return;
    zLinkedListCursor cursor;
    while (const zMetaTag* child = tag->NextChild(cursor, &document)) {
        if (child != tag)
            Walk(document, child, depth + 1, visits);
    }
}

// Every float of a tree that reads back in the same shape holds the same
// 32-bit value after a save and a load; a subtree whose shape changed (a
// node left without children comes back as a pure tag) is passed over.
bool SameFloats(const zMetaFile& before, const zMetaFile& after)
{
    std::vector<std::pair<const zMetaTag*, const zMetaTag*>> pending;
    for (const zMetaTag *a = before.GetFirstRootTag(), *b = after.GetFirstRootTag(); a != nullptr && b != nullptr;
         a = a->GetNextSibling(), b = b->GetNextSibling())
        pending.emplace_back(a, b);
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->GetType() == zMetaTag::TypeFloat) {
            const float x = a->GetFloat();
            const float y = b->GetFloat();
            if (b->GetType() != zMetaTag::TypeFloat || std::memcmp(&x, &y, sizeof x) != 0)
                return false;
        }
        if (a->GetChildCount() != b->GetChildCount())
            continue;
        for (const zMetaTag *x = a->GetFirstChild(), *y = b->GetFirstChild(); x != nullptr;
             x = x->GetNextSibling(), y = y->GetNextSibling())
            pending.emplace_back(x, y);
    }
    return true;
}

// How deep the document's deepest tag sits, its root tags at 0.
int32_t Deepest(const zMetaFile& document)
{
    int32_t deepest = 0;
    std::vector<std::pair<const zMetaTag*, int32_t>> pending;
    for (const zMetaTag* root = document.GetFirstRootTag(); root != nullptr; root = root->GetNextSibling())
        pending.emplace_back(root, 0);
    while (!pending.empty()) {
        const auto [tag, depth] = pending.back();
        pending.pop_back();
        deepest = depth > deepest ? depth : deepest;
        for (const zMetaTag* child = tag->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            pending.emplace_back(child, depth + 1);
    }
    return deepest;
}

} // namespace

// The input up to its first NUL byte is "main.zml", the rest "inc.zml". The
// file system hands each out in a buffer of its exact size, so any read past
// it is caught. What loads is walked, written, read back and written again:
// the two texts must agree, and so must the floats of the first load and
// of its save read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Silent silent;
    GlobalLog.SetSink(&silent);
    static MemoryFS files;
    zStream::SetCurrentFS(&files);
    files.SplitInput(data, size, "main.zml", "inc.zml");

    zMetaFile document;
    if (!zMetaParser::Load("main.zml", &document))
        return 0;

    zLinkedListCursor cursor;
    int32_t visits = 0;
    while (const zMetaTag* root = document.NextRootTag(cursor, true))
        Walk(document, root, 0, visits);
    for (const zMetaTag* root = document.GetFirstRootTag(); root != nullptr; root = root->GetNextSibling()) {
        if (const char* path = root->GetShortcut())
            document.GetTag(path, true);
    }

    // A node left without children (an include of an empty file) is written
    // as "<N=" and ">" and reads back as a pure tag, so the text settles after
    // one reading; from then on it must not change.
    std::string saved;
    if (!zMetaParser::SaveText(&document, saved))
        return 0;
    zMetaFile again;
    std::string resaved;
    if (!zMetaParser::LoadText(saved.data(), saved.size(), &again, "saved.zml")
        || !zMetaParser::SaveText(&again, resaved))
        __builtin_trap();
    zMetaFile third;
    std::string last;
    if (!zMetaParser::LoadText(resaved.data(), resaved.size(), &third, "resaved.zml")
        || !zMetaParser::SaveText(&third, last) || last != resaved)
        __builtin_trap();
    if (!SameFloats(document, again))
        __builtin_trap();

    // The same tags moved below a chain of levels: the writer refuses
    // exactly the nesting the reader would refuse.
    const int32_t levels = int32_t(size % size_t(zMetaParser::MaxTagDepth + 2));
    if (levels == 0)
        return 0;
    const int32_t deepest = again.GetFirstRootTag() != nullptr ? Deepest(again) + levels : levels - 1;
    zMetaFile nested;
    zMetaTag* holder = nested.AddRootTag(new zMetaTag("Level"));
    for (int32_t i = 1; i < levels; ++i)
        holder = holder->CreateChild("Level");
    while (zMetaTag* root = again.GetFirstRootTag()) {
        again.Unlink(root);
        holder->AddChild(root);
    }
    std::string deeper;
    const bool written = zMetaParser::SaveText(&nested, deeper);
    if (written != (deepest <= zMetaParser::MaxTagDepth))
        __builtin_trap();
    zMetaFile deeperBack;
    if (written && !zMetaParser::LoadText(deeper.data(), deeper.size(), &deeperBack, "deeper.zml"))
        __builtin_trap();
    return 0;
}
