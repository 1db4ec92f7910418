/*
 * Loads a bitmap font from a ZML description and a set of numbered TGA page textures, and measures
 * text with it. Load first clears the old font, then ReadDescription fills the height, base line,
 * page count and the 256-entry glyph table, and LoadPages loads one texture per page through the
 * core. A failure at any step frees everything, so the font is never half loaded. Each page is a
 * linked-list entry that deletes its texture only when the core's texture cache does not also hold
 * it. GetLineWidth adds up glyph steps for one line, and GetTextWidth keeps the widest line.
 */
#include "core/font/zRasterFont.h"

#include "core/resource/zTexture.h"
#include "core/zad/Tavrin.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaParser.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"

#include <new>

namespace {

// "PageCount", "Page" and "Id" must be integer tags; anything else reads as -999.
int32_t ReadInteger(const zMetaTag* tag)
{
    return tag->GetType() == zMetaTag::TypeInteger ? tag->GetInteger() : zMetaTag::NoInteger;
}

} // namespace

// The weak reference can already be null if its texture was deleted elsewhere, and deleting a null
// pointer does nothing.
zRasterFont::Page::~Page()
{
    if (owned)
        delete texture.Get();
}

zRasterFont::zRasterFont(Tavrin* owner) : core(owner)
{
}

zRasterFont::~zRasterFont()
{
    Free();
}

void zRasterFont::Free()
{
    pages.Clear(true);
    // Resetting each entry to the default Glyph leaves defined at 0, so GetGlyph returns null for
    // every character until the next load.
    for (Glyph& glyph : glyphs)
        glyph = Glyph();
}

bool zRasterFont::Load(const char* descriptionPath, const char* base)
{
    zModuleTagScope module(1);
    Free();
    // Nothing of a previous font may outlive a failed load.
    path.Assign("");
    height = 0.0f;
    baseLine = 0.0f;
    // A description with no PageCount tag gives one page, named base_00.tga.
    int32_t pageCount = 1;
    // The description must be read first because it gives the number of pages to load. A null path
    // becomes an empty string, which ReadDescription rejects.
    if (!ReadDescription(descriptionPath != nullptr ? descriptionPath : "", pageCount) ||
        !LoadPages(base != nullptr ? base : "", pageCount)) {
        // Throws away the pages already loaded and the glyphs already read, and resets the metrics
        // ReadDescription may have set.
        Free();
        height = 0.0f;
        baseLine = 0.0f;
        return false;
    }
    // The path is only set on success, so it stays empty after a failed load.
    path.Assign(descriptionPath);
    return true;
}

bool zRasterFont::ReadDescription(const char* file, int32_t& pageCount)
{
    zMetaFile document;
    if (*file == '\0' || !zMetaParser::Load(file, &document)) {
        LogError("zRasterFont::Load") << "failed to load raster font description file '" << file << "'.\n";
        return false;
    }
    const zMetaTag* common = document.GetTag("Font:Common;");
    const zMetaTag* font = document.GetTag("Font;");
    if (common == nullptr || font == nullptr) {
        LogError("zRasterFont::Load") << "Missing base tag in font description ('" << file << "').\n";
        return false;
    }

    zLinkedListCursor header;
    // Later tags of the same name overwrite earlier ones. Unknown tags only log a warning.
    while (const zMetaTag* tag = common->NextChild(header, &document)) {
        if (tag->GetName() == "Height") {
            height = tag->GetFloat();
        } else if (tag->GetName() == "BaseLine") {
            baseLine = tag->GetFloat();
        } else if (tag->GetName() == "PageCount") {
            pageCount = ReadInteger(tag);
        } else {
            LogWarning("zRasterFont::Load") << "Unexpected tag in font description header ('" << tag->GetName()
                                            << "').\n";
        }
    }
    // The count comes from the file: each page is a texture load.
    if (pageCount < 0 || pageCount > MaxPageCount) {
        // For example, a count of -5 becomes 0 and a count of 300 becomes 256. A count of 0 loads
        // no pages, and the load still succeeds.
        const int32_t capped = pageCount < 0 ? 0 : MaxPageCount;
        LogWarning("zRasterFont::Load") << "Invalid page count " << pageCount << " in font '" << file << "', using "
                                        << capped << ".\n";
        pageCount = capped;
    }

    zLinkedListCursor chars;
    while (const zMetaTag* tag = font->NextChild(chars, &document)) {
        if (tag->GetName() != "Char")
            continue;
        const zMetaTag* idTag = tag->FindChild("Id");
        const int32_t id = idTag != nullptr ? ReadInteger(idTag) : -1;
        // A missing Id, or an Id of 256, skips the whole Char tag.
        if (id < 0 || id >= GlyphCount) {
            LogWarning("zRasterFont::Load") << "Glyph with no or invalid ID in font '" << file << "', skipping.\n";
            continue;
        }
        // A repeated Id reuses the same entry: only the fields that the later tag names are
        // overwritten, and the page goes back to 0.
        Glyph& glyph = glyphs[id];
        glyph.defined = 1;
        glyph.page = 0;
        zLinkedListCursor fields;
        while (const zMetaTag* field = tag->NextChild(fields, &document)) {
            const zString& name = field->GetName();
            if (name == "U") {
                glyph.u = field->GetFloat();
            } else if (name == "V") {
                glyph.v = field->GetFloat();
            } else if (name == "W") {
                glyph.w = field->GetFloat();
            } else if (name == "H") {
                glyph.h = field->GetFloat();
            } else if (name == "OffsetU") {
                glyph.offsetU = field->GetFloat();
            } else if (name == "OffsetV") {
                glyph.offsetV = field->GetFloat();
            } else if (name == "Step") {
                glyph.step = field->GetFloat();
            } else if (name == "Page") {
                const int32_t page = ReadInteger(field);
                // A negative page would index the page list from its front backwards.
                if (page < 0 || page >= pageCount) {
                    LogWarning("zRasterFont::Load") << "Invalid glyph page in font '" << file << "' (Glyph #" << id
                                                    << "), skipping.\n";
                    // For example, with two pages a Page of 2 resets the glyph to undefined, and
                    // its remaining fields are not read.
                    glyph = Glyph();
                    break;
                }
                glyph.page = page;
            }
        }
    }

    // A font with no space character is still accepted; it only logs a warning.
    if (glyphs[uint8_t(' ')].defined == 0)
        LogWarning("zRasterFont::Load") << "No space character in font '" << file << "'.\n";
    return true;
}

bool zRasterFont::LoadPages(const char* base, int32_t pageCount)
{
    for (int32_t i = 0; i < pageCount; ++i) {
        auto* page = new (std::nothrow) Page;
        if (page == nullptr) {
            LogError("zRasterFont::Load") << "Failed to allocate raster font page.\n";
            return false;
        }
        // The page is appended before its texture loads, so on a failure Load's Free still removes
        // it.
        pages.Append(page);
        // For example, base "ui" and i = 3 give "ui_03.tga", and i = 100 gives "ui_100.tga".
        const zString name = zString::Format("%s_%02d.tga", base, int(i));
        // Without a core the texture stays null, and the load fails on the next line.
        page->texture = core != nullptr ? core->LoadTexture(name.Get(), true, false, 0.5f, false) : nullptr;
        if (page->texture == nullptr) {
            LogError("zRasterFont::Load") << "Failed to allocate raster font page texture '" << base << "'.\n";
            return false;
        }
        // A page the cache already held (or that the missing-resource hook
        // mapped onto a cached texture) stays the cache's; deleting it with the
        // font would leave the cache and its other users with a dead texture.
        page->owned = !core->GetTextures().Contains(page->texture);
    }
    return true;
}

zTexture* zRasterFont::GetPageTexture(int32_t index) const
{
    if (index < 0 || index >= pages.GetCount())
        return nullptr;
    return pages.GetAs<Page>(index)->texture;
}

const zRasterFont::Glyph* zRasterFont::GetGlyph(char character) const
{
    // Casting to unsigned char maps bytes of 128 and above to entries 128 to 255 instead of
    // negative indices.
    const Glyph& glyph = glyphs[static_cast<unsigned char>(character)];
    return glyph.defined != 0 ? &glyph : nullptr;
}

float zRasterFont::GetLineWidth(const char* text, const char** next) const
{
    float width = 0.0f;
    const char* p = text;
    if (p != nullptr) {
        for (; *p != '\0' && *p != '\n'; ++p) {
            if (const Glyph* glyph = GetGlyph(*p))
                width += glyph->step;
        }
        // Skips the newline so that next points at the next line. At the end of the text, next
        // points at the terminating NUL.
        if (*p == '\n')
            ++p;
    }
    // A null text gives a width of 0 and sets next to null.
    if (next != nullptr)
        *next = p;
    return width;
}

float zRasterFont::GetTextWidth(const char* text) const
{
    if (text == nullptr || *text == '\0')
        return 0.0f;
    const char* line = text;
    // For "ab\ncde" the first call measures "ab", the loop then measures "cde", and the larger
    // width is returned. A trailing newline adds no line of its own.
    float widest = GetLineWidth(line, &line);
    while (*line != '\0') {
        const float width = GetLineWidth(line, &line);
        if (width > widest)
            widest = width;
    }
    return widest;
}
