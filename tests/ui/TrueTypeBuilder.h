/*
 * Turns a TrueTypeFontSpec into the bytes of a TrueType file held in a std::string. BuildTrueType
 * first scans the description glyphs for the font-wide box and the maxima that head, hhea and maxp
 * need. It then encodes each table into its own string with the big-endian Put helpers, using
 * BoxOf and GlyphData for outlines. The tables are sorted by tag, listed in a directory with their
 * checksums and 4-byte-aligned offsets, and appended with padding; head's checksum adjustment is
 * patched last, once the whole file exists. TrueTypeSquare and HugeSquaresFont are ready-made
 * descriptions, and no state outlives a call.
 */
#pragma once

// Writes small TrueType files from a description, so that tests can open
// fonts whose outlines, metrics and embedded bitmaps they choose: the tables
// "cmap" (format 12), "glyf" and "loca" (long offsets), "head", "hhea",
// "hmtx", "maxp", and when asked "kern" (format 0) and "EBLC"/"EBDT"
// (index format 1, image format 1: small metrics, byte-aligned rows).
// Glyph 0 is an empty .notdef; description glyph i becomes glyph i + 1.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// codePoint becomes one cmap group mapping that single code to this glyph; advance goes to hmtx,
// and the largest advance goes to hhea. Coordinates are written as deltas from the previous point
// of the whole glyph, across contours.
struct TrueTypeGlyphSpec {
    uint32_t codePoint = 0;
    uint16_t advance = 0;
    // Closed contours of on-curve points, in font units.
    std::vector<std::vector<std::pair<int16_t, int16_t>>> contours;
};

// One glyph image of a strike: levels 0 .. 2^depth - 1, one per pixel, rows
// from the top.
struct TrueTypeStrikeGlyph {
    // levels must hold width x height entries, read as levels[y * width + x], and each entry must
    // fit in the strike's bitDepth bits, since it is OR'd into the row without masking.
    uint8_t width = 0, height = 0;
    int8_t bearingX = 0, bearingY = 0;
    uint8_t advance = 0;
    std::vector<uint8_t> levels;
};

// An embedded bitmap strike; glyphs[i] belongs to description glyph i.
struct TrueTypeStrike {
    // bitDepth should divide 8 (1, 2, 4 or 8), because a row byte is emitted only when exactly 8
    // bits have gathered. ppem is written as both the horizontal and the vertical size, and
    // ascender and descender fill both line metrics of the size record.
    uint8_t ppem = 16;
    uint8_t bitDepth = 1;
    int8_t ascender = 12, descender = -4;
    std::vector<TrueTypeStrikeGlyph> glyphs;
};

// Indices are font glyph numbers, so description glyph i is index i + 1. Pairs may be given in any
// order, since BuildTrueType sorts them.
struct TrueTypeKernPair {
    uint16_t left = 0, right = 0; // glyph indices
    int16_t value = 0;
};

struct TrueTypeFontSpec {
    uint16_t unitsPerEm = 1000;
    int16_t ascender = 800, descender = -200, lineGap = 0;
    std::vector<TrueTypeGlyphSpec> glyphs;
    // Without outlines the file has no "glyf" and "loca": a bitmap-only font.
    bool outlines = true;
    std::vector<TrueTypeStrike> strikes;
    std::vector<TrueTypeKernPair> kerning;
};

namespace truetype_builder {

// Appends the low 8 bits of v; higher bits are dropped.
inline void Put8(std::string& out, uint32_t v)
{
    out += char(uint8_t(v));
}
// Big-endian: 0x1234 appends 0x12 then 0x34, and only the low 16 bits of v are kept.
inline void Put16(std::string& out, uint32_t v)
{
    Put8(out, v >> 8);
    Put8(out, v);
}
inline void Put32(std::string& out, uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v);
}
// Overwrites bytes at..at+3 in big-endian order, so they must already exist; used to patch a field
// after the data around it is final.
inline void Set32(std::string& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = char(uint8_t(v >> (24 - 8 * i)));
}
// Appends zero bytes until the size is a multiple of 4, so 5 bytes grow to 8.
inline void Pad4(std::string& out)
{
    while (out.size() % 4 != 0)
        out += '\0';
}
// Adds the data as big-endian 32-bit words, wrapping modulo 2^32. A short last word is filled with
// zeros, so a table sums the same before and after Pad4; bytes 01 00 00 00 02 give 0x01000000 +
// 0x02000000.
inline uint32_t CheckSum(const std::string& data)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (size_t j = 0; j < 4; ++j)
            word = (word << 8) | (i + j < data.size() ? uint8_t(data[i + j]) : 0u);
        sum += word;
    }
    return sum;
}
// Largest power of two not above n, and its base-2 logarithm.
inline std::pair<uint32_t, uint32_t> PowerBelow(uint32_t n)
{
    // For n = 5 the loop stops at (4, 2), and for n of 0 or 1 it returns (1, 0). The results fill
    // the binary-search fields of the kern and directory headers.
    uint32_t power = 1, log = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log;
    }
    return {power, log};
}

// Bounds are in font units. empty stays true until a first point is seen, so a glyph without
// points is told apart from one at the origin.
struct Box {
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool empty = true;
};

inline Box BoxOf(const TrueTypeGlyphSpec& glyph)
{
    Box box;
    for (const auto& contour : glyph.contours)
        for (const auto& [x, y] : contour) {
            // The first point seeds all four bounds; merging it into the zero defaults instead
            // would pull a glyph spanning x 10..20 out to 0..20.
            if (box.empty) {
                box = Box{x, y, x, y, false};
                continue;
            }
            box.xMin = std::min(box.xMin, x);
            box.yMin = std::min(box.yMin, y);
            box.xMax = std::max(box.xMax, x);
            box.yMax = std::max(box.yMax, y);
        }
    return box;
}

// Encodes one simple glyph for glyf in this order: contour count, bounds, each contour's last
// point index, no instructions, one flag per point, then all x deltas and all y deltas. A glyph
// without points gives an empty string, so its two loca entries are equal and it has no outline.
inline std::string GlyphData(const TrueTypeGlyphSpec& glyph)
{
    std::string out;
    const Box box = BoxOf(glyph);
    if (box.empty)
        return out;
    Put16(out, uint16_t(glyph.contours.size()));
    Put16(out, uint16_t(box.xMin));
    Put16(out, uint16_t(box.yMin));
    Put16(out, uint16_t(box.xMax));
    Put16(out, uint16_t(box.yMax));
    uint32_t points = 0;
    // End indices are running point counts minus one, so contours of 4 and 3 points give 3 and 6.
    for (const auto& contour : glyph.contours) {
        points += uint32_t(contour.size());
        Put16(out, points - 1);
    }
    Put16(out, 0); // no instructions
    for (uint32_t i = 0; i < points; ++i)
        Put8(out, 0x01); // on curve, coordinates as 16-bit deltas
    for (int axis = 0; axis < 2; ++axis) {
        // Each axis restarts from 0, and deltas run across contour boundaries. For
        // TrueTypeSquare(10) the x deltas are 0, 0, 10, 0 and the y deltas are 0, 10, 0, -10.
        int32_t previous = 0;
        for (const auto& contour : glyph.contours)
            for (const auto& point : contour) {
                const int32_t value = axis == 0 ? point.first : point.second;
                Put16(out, uint16_t(int16_t(value - previous)));
                previous = value;
            }
    }
    return out;
}

} // namespace truetype_builder

// A filled square from (0, 0) to (side, side), clockwise.
inline std::vector<std::pair<int16_t, int16_t>> TrueTypeSquare(int16_t side)
{
    return {{0, 0}, {0, side}, {side, side}, {side, 0}};
}

// 16 units per em, "A" and "B" filled squares of 32,760 units: at 16 pixels
// each bitmap would be 32,760 pixels square, 1 GiB.
inline TrueTypeFontSpec HugeSquaresFont()
{
    TrueTypeFontSpec spec;
    spec.unitsPerEm = 16;
    spec.ascender = 14;
    spec.descender = -2;
    for (char c : {'A', 'B'}) {
        TrueTypeGlyphSpec glyph;
        glyph.codePoint = uint32_t(c);
        glyph.advance = 32760;
        glyph.contours = {TrueTypeSquare(32760)};
        spec.glyphs.push_back(glyph);
    }
    return spec;
}

// Each table is built as a (tag, bytes) pair in whatever order is convenient. The tag sort before
// the directory fixes both the directory order and the data order.
inline std::string BuildTrueType(const TrueTypeFontSpec& spec)
{
    using namespace truetype_builder;
    // Counts .notdef too, so two description glyphs give 3. maxp and hhea both record this number,
    // matching hmtx's one entry per glyph.
    const uint32_t glyphCount = uint32_t(spec.glyphs.size()) + 1;
    std::vector<std::pair<std::string, std::string>> tables;

    // Stays all zero when no glyph has points, and head and hhea then get zeros.
    Box fontBox;
    uint32_t maxPoints = 0, maxContours = 0;
    uint16_t maxAdvance = 0;
    for (const TrueTypeGlyphSpec& glyph : spec.glyphs) {
        const Box box = BoxOf(glyph);
        if (!box.empty) {
            // Same seeding as in BoxOf: without it, the default zeros would be merged into the
            // first real box.
            if (fontBox.empty)
                fontBox = box;
            fontBox = Box{std::min(fontBox.xMin, box.xMin), std::min(fontBox.yMin, box.yMin),
                          std::max(fontBox.xMax, box.xMax), std::max(fontBox.yMax, box.yMax), false};
        }
        // maxp wants the largest point and contour counts of a single glyph, and hhea wants the
        // widest advance; .notdef contributes nothing.
        uint32_t points = 0;
        for (const auto& contour : glyph.contours)
            points += uint32_t(contour.size());
        maxPoints = std::max(maxPoints, points);
        maxContours = std::max(maxContours, uint32_t(glyph.contours.size()));
        maxAdvance = std::max(maxAdvance, glyph.advance);
    }

    if (!spec.strikes.empty()) {
        std::string eblc, ebdt;
        Put32(eblc, 0x00020000);
        Put32(eblc, uint32_t(spec.strikes.size()));
        Put32(ebdt, 0x00020000);
        // The size records first, then per strike its one-entry subtable
        // array and its format 1 subtable.
        const size_t arraysStart = 8 + 48 * spec.strikes.size();
        std::string arrays;
        for (const TrueTypeStrike& strike : spec.strikes) {
            // Each strike covers glyphs 1 .. glyphs.size(), so glyphs[i] is glyph i + 1, as in the
            // outlines.
            const uint32_t first = 1, last = uint32_t(strike.glyphs.size());
            const size_t arrayOffset = arraysStart + arrays.size();
            const size_t arrayStart = arrays.size();
            Put16(arrays, first);
            Put16(arrays, last);
            Put32(arrays, 8); // the subtable follows the array
            Put16(arrays, 1); // index format 1
            Put16(arrays, 1); // image format 1
            // The subtable's image data starts where this strike's images begin in EBDT; for the
            // first strike that is 4, just after EBDT's version.
            const uint32_t imageStart = uint32_t(ebdt.size());
            Put32(arrays, imageStart);
            // Glyph offsets are relative to imageStart. The extra offset written after the loop
            // closes the last glyph, so each glyph's size is the next offset minus its own.
            uint32_t offset = 0;
            uint8_t widest = 0;
            for (const TrueTypeStrikeGlyph& glyph : strike.glyphs) {
                Put32(arrays, offset);
                std::string image;
                // Small metrics are five bytes (height, width, bearings, advance) written before
                // the pixel rows.
                Put8(image, glyph.height);
                Put8(image, glyph.width);
                Put8(image, uint8_t(glyph.bearingX));
                Put8(image, uint8_t(glyph.bearingY));
                Put8(image, glyph.advance);
                // Pixels are packed from the high bit down, and each row is padded to a whole
                // byte. Width 3 at depth 1 with levels 1, 0, 1 gives bits 101, written as 0xA0; a
                // width of 8 fills one byte exactly and adds no padding byte.
                for (uint32_t y = 0; y < glyph.height; ++y) {
                    uint32_t bits = 0, count = 0;
                    for (uint32_t x = 0; x < glyph.width; ++x) {
                        bits = (bits << strike.bitDepth) | glyph.levels[y * glyph.width + x];
                        count += strike.bitDepth;
                        if (count == 8) {
                            Put8(image, bits);
                            bits = count = 0;
                        }
                    }
                    if (count != 0)
                        Put8(image, bits << (8 - count));
                }
                ebdt += image;
                offset += uint32_t(image.size());
                widest = std::max(widest, glyph.width);
            }
            Put32(arrays, offset);
            // Counts only this strike's array entry and subtable, measured from where they started
            // in arrays.
            const uint32_t indexTablesSize = uint32_t(arrays.size() - arrayStart);
            // The size record.
            Put32(eblc, uint32_t(arrayOffset));
            Put32(eblc, indexTablesSize);
            Put32(eblc, 1);
            Put32(eblc, 0); // colorRef
            // The same line metrics are written twice, horizontal then vertical, 12 bytes each.
            for (int direction = 0; direction < 2; ++direction) {
                Put8(eblc, uint8_t(strike.ascender));
                Put8(eblc, uint8_t(strike.descender));
                Put8(eblc, widest);
                Put8(eblc, 1); // caret slope numerator
                Put8(eblc, 0); // denominator
                Put8(eblc, 0); // caret offset
                Put8(eblc, 0); // min origin side bearing
                Put8(eblc, 0); // min advance side bearing
                Put8(eblc, uint8_t(strike.ascender));
                Put8(eblc, uint8_t(strike.descender));
                Put16(eblc, 0); // padding
            }
            Put16(eblc, first);
            Put16(eblc, last);
            Put8(eblc, strike.ppem);
            Put8(eblc, strike.ppem);
            Put8(eblc, strike.bitDepth);
            Put8(eblc, 0x01); // horizontal metrics
        }
        eblc += arrays;
        tables.emplace_back("EBDT", ebdt);
        tables.emplace_back("EBLC", eblc);
    }

    {
        // Format 12: one group per glyph.
        std::string cmap;
        // Header version 0 with one encoding record; the subtable offset of 12 skips the 4-byte
        // header and the 8-byte record itself.
        Put16(cmap, 0);
        Put16(cmap, 1);
        Put16(cmap, 3);  // Windows
        Put16(cmap, 10); // full Unicode
        Put32(cmap, 12);
        std::vector<std::pair<uint32_t, uint32_t>> groups;
        for (uint32_t i = 0; i < spec.glyphs.size(); ++i)
            groups.emplace_back(spec.glyphs[i].codePoint, i + 1);
        // Groups must go up by code point, and sorting the pairs keeps each glyph with its code.
        std::sort(groups.begin(), groups.end());
        Put16(cmap, 12);
        Put16(cmap, 0);
        // The length is a 16-byte header plus 12 bytes per group, so 40 for two glyphs. Each
        // group's start and end codes are the same single code.
        Put32(cmap, uint32_t(16 + 12 * groups.size()));
        Put32(cmap, 0);
        Put32(cmap, uint32_t(groups.size()));
        for (const auto& [code, glyph] : groups) {
            Put32(cmap, code);
            Put32(cmap, code);
            Put32(cmap, glyph);
        }
        tables.emplace_back("cmap", cmap);
    }

    if (spec.outlines) {
        std::string glyf, loca;
        // Long loca has glyphCount + 1 entries. The two zeros make .notdef span 0..0, and each
        // later entry ends one glyph and starts the next.
        Put32(loca, 0);
        Put32(loca, 0); // .notdef is empty
        for (const TrueTypeGlyphSpec& glyph : spec.glyphs) {
            glyf += GlyphData(glyph);
            // Padding keeps every glyph starting at a multiple of 4 within glyf.
            Pad4(glyf);
            Put32(loca, uint32_t(glyf.size()));
        }
        tables.emplace_back("glyf", glyf);
        tables.emplace_back("loca", loca);
    }

    // head is 54 bytes, and its index-to-location field says long offsets, matching the 32-bit
    // loca entries above. The adjustment stays zero here, so the checksums taken below see it as
    // zero.
    std::string head;
    Put32(head, 0x00010000);
    Put32(head, 0x00010000); // revision
    Put32(head, 0);          // checksum adjustment, set below
    Put32(head, 0x5F0F3CF5);
    Put16(head, 0x000B);
    Put16(head, spec.unitsPerEm);
    for (int i = 0; i < 4; ++i)
        Put32(head, 0); // created, modified
    Put16(head, uint16_t(fontBox.xMin));
    Put16(head, uint16_t(fontBox.yMin));
    Put16(head, uint16_t(fontBox.xMax));
    Put16(head, uint16_t(fontBox.yMax));
    Put16(head, 0);
    Put16(head, 8); // lowest readable size
    Put16(head, 2);
    Put16(head, 1); // long offsets
    Put16(head, 0);
    tables.emplace_back("head", head);

    std::string hhea;
    Put32(hhea, 0x00010000);
    Put16(hhea, uint16_t(spec.ascender));
    Put16(hhea, uint16_t(spec.descender));
    Put16(hhea, uint16_t(spec.lineGap));
    Put16(hhea, maxAdvance);
    Put16(hhea, uint16_t(fontBox.xMin));
    Put16(hhea, 0);
    Put16(hhea, uint16_t(fontBox.xMax));
    Put16(hhea, 1); // caret slope rise
    for (int i = 0; i < 6; ++i)
        Put16(hhea, 0); // run, offset, reserved
    Put16(hhea, 0);
    // Every glyph gets a full advance-and-bearing pair in hmtx, so no bare bearing array follows.
    Put16(hhea, glyphCount);
    tables.emplace_back("hhea", hhea);

    std::string hmtx;
    // .notdef has advance 0 and bearing 0. Each other glyph's left bearing is its box's xMin,
    // which is 0 when it has no points.
    Put16(hmtx, 0);
    Put16(hmtx, 0);
    for (const TrueTypeGlyphSpec& glyph : spec.glyphs) {
        Put16(hmtx, glyph.advance);
        Put16(hmtx, uint16_t(BoxOf(glyph).xMin));
    }
    tables.emplace_back("hmtx", hmtx);

    if (!spec.kerning.empty()) {
        // Sorts by the 32-bit key left << 16 | right, the order a binary search over pairs needs;
        // duplicate pairs are kept.
        std::vector<TrueTypeKernPair> pairs = spec.kerning;
        std::sort(pairs.begin(), pairs.end(), [](const TrueTypeKernPair& a, const TrueTypeKernPair& b) {
            return (uint32_t(a.left) << 16 | a.right) < (uint32_t(b.left) << 16 | b.right);
        });
        const uint32_t n = uint32_t(pairs.size());
        const auto [power, log] = PowerBelow(n);
        std::string kern;
        Put16(kern, 0);
        Put16(kern, 1);
        Put16(kern, 0);
        // Subtable length is 6 header bytes, 8 search-header bytes and 6 per pair. For 3 pairs,
        // PowerBelow gives (2, 1), so the search range is 12, the selector 1 and the range shift
        // 6.
        Put16(kern, 14 + 6 * n);
        Put16(kern, 0x0001); // horizontal, format 0
        Put16(kern, n);
        Put16(kern, 6 * power);
        Put16(kern, log);
        Put16(kern, 6 * n - 6 * power);
        for (const TrueTypeKernPair& pair : pairs) {
            Put16(kern, pair.left);
            Put16(kern, pair.right);
            Put16(kern, uint16_t(pair.value));
        }
        tables.emplace_back("kern", kern);
    }

    std::string maxp;
    // maxp is 32 bytes: version, glyph count, the two maxima, then zeros for the remaining fields
    // apart from zones.
    Put32(maxp, 0x00010000);
    Put16(maxp, glyphCount);
    Put16(maxp, maxPoints);
    Put16(maxp, maxContours);
    Put16(maxp, 0);
    Put16(maxp, 0);
    Put16(maxp, 2); // zones
    for (int i = 0; i < 8; ++i)
        Put16(maxp, 0);
    tables.emplace_back("maxp", maxp);

    // Pairs compare by tag first, and uppercase tags such as EBDT sort before lowercase ones in
    // byte order.
    std::sort(tables.begin(), tables.end());
    std::string file;
    const uint32_t count = uint32_t(tables.size());
    // The directory's search fields count in 16-byte records, so seven tables give power 4 and
    // fields of 64, 2 and 48.
    const auto [power, log] = PowerBelow(count);
    Put32(file, 0x00010000);
    Put16(file, count);
    Put16(file, 16 * power);
    Put16(file, log);
    Put16(file, 16 * count - 16 * power);
    // Data starts after the 12-byte header and 16 bytes per table record, which is 124 for seven
    // tables. Each offset then grows by the table size rounded up to 4, matching the Pad4 after
    // each table below.
    size_t offset = 12 + 16 * tables.size();
    size_t headOffset = 0;
    for (const auto& [tag, data] : tables) {
        file += tag;
        // Each checksum is taken before the adjustment is patched, so head's own sum is computed
        // with that field at zero.
        Put32(file, CheckSum(data));
        Put32(file, uint32_t(offset));
        Put32(file, uint32_t(data.size()));
        if (tag == "head")
            headOffset = offset;
        offset += (data.size() + 3) / 4 * 4;
    }
    for (const auto& table : tables) {
        file += table.second;
        Pad4(file);
    }
    // The field at head + 8 (after version and revision) was zero when the file sum was taken.
    // Writing the constant minus that sum therefore makes the whole file's words add up, modulo
    // 2^32, to the constant.
    Set32(file, headOffset + 8, 0xB1B0AFBAu - CheckSum(file));
    return file;
}
