/*
 * Formats numbers, vectors, matrices and file tags as short text, and checks values from scripts
 * and files against a range. Each check returns true silently, or writes one warning line under
 * the caller's name and returns false without touching its output, so the caller keeps its old
 * value. The Text overloads feed Refuse, which writes the script checks' line, and RefuseTag,
 * which writes the vector and matrix tags' line. ReadRow does the shared work of ReadVector and
 * ReadMatrix, building the values and the text of their line in one pass.
 */
#include "physic/dynamics/TauValues.h"

#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

namespace TauValues {

namespace {

// %g keeps what %.3f would lose (1e-05, 1e+09, nan).
std::string Text(float value)
{
    // Whatever its sign bit, which the line would not explain.
    if (std::isnan(value))
        return "nan";
    // %g gives at most about a dozen characters for any float (for example "-1.17549e-38"), so 32
    // bytes always hold it.
    char text[32];
    // %g keeps six significant digits: 0.00075 prints as "0.00075" and 1e12 as "1e+12".
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

std::string Text(const zVector& v)
{
    // Appended piece by piece: GCC 12 warns falsely of overlap on "(" + a + ...
    std::string out = "(";
    // Each component goes through Text(float), so a NaN component prints as "nan" inside the
    // parentheses.
    out += Text(v.x);
    out += ", ";
    out += Text(v.y);
    out += ", ";
    out += Text(v.z);
    out += ")";
    return out;
}

std::string Text(const zMatrix3& m)
{
    std::string out = "(";
    // All nine elements in the order m holds them, comma-separated, with the closing parenthesis
    // after the ninth.
    for (int i = 0; i < 9; ++i)
        out += Text(m.m[i]) + (i == 8 ? ")" : ", ");
    return out;
}

bool Within(float value, float low, float high)
{
    // NaN fails both comparisons, so it is outside every range. Infinity fails too when the bound
    // is FLT_MAX. CheckRange with -FLT_MAX..FLT_MAX therefore refuses exactly what CheckFinite
    // refuses.
    return value >= low && value <= high;
}

void Refuse(const char* method, const char* what, const std::string& value, const std::string& range)
{
    // For example, "Invalid damping 1.5 (0 to 1), refused." The range text brings its own leading
    // space, or is empty.
    LogWarning(method) << "Invalid " << what << " " << value.c_str() << range.c_str() << ", refused.\n";
}

std::string Range(float low, float high)
{
    // The full float range adds no bound to the line, because the value shown already says it is
    // not finite.
    if (low == -FLT_MAX && high == FLT_MAX)
        return "";
    // An open upper bound reads " (0 or more)" for low 0.
    if (high == FLT_MAX)
        return " (" + Text(low) + " or more)";
    return " (" + Text(low) + " to " + Text(high) + ")";
}

// What a tag must hold: "a number from 0 to 1", "numbers from ...", or
// "a finite number" for no bound but the float range.
std::string Wanted(bool plural, float low, float high)
{
    if (low == -FLT_MAX && high == FLT_MAX)
        return plural ? "finite numbers" : "a finite number";
    if (high == FLT_MAX)
        return (plural ? "numbers from " : "a number from ") + Text(low) + " up";
    return (plural ? "numbers from " : "a number from ") + Text(low) + " to " + Text(high);
}

// What a file tag holds, as text: its number, its string quoted, or what it is.
std::string TagText(const zMetaTag* tag)
{
    // Integer tags are shown through GetFloat as well, the same way ReadNumber reads them.
    if (tag->GetType() == zMetaTag::TypeFloat || tag->GetType() == zMetaTag::TypeInteger)
        return Text(tag->GetFloat());
    if (tag->GetString() != nullptr)
        return std::string("\"") + tag->GetString() + "\"";
    // A tag with neither a number nor a string, such as a node with children.
    return "(no number)";
}

bool IsNumber(const zMetaTag* tag)
{
    return tag != nullptr && (tag->GetType() == zMetaTag::TypeFloat || tag->GetType() == zMetaTag::TypeInteger);
}

// The first three children as numbers within low..high; text for the line.
bool ReadRow(const zMetaTag* tag, float low, float high, zVector& out, std::string& text)
{
    // ok turns false at the first bad child, but the loop goes on so that the text shows the whole
    // row.
    bool ok = true;
    float values[3] = {0.0f, 0.0f, 0.0f};
    int read = 0;
    // text is appended to, not replaced: ReadMatrix passes one string through three calls and gets
    // "(1, 2, 3)(4, 5, 6)(7, 8, 9)".
    text += "(";
    for (const zMetaTag* child = tag != nullptr ? tag->GetFirstChild() : nullptr; child != nullptr && read < 3;
         child = child->GetNextSibling()) {
        // Appended piece by piece, as Text does: GCC 12 warns falsely of an
        // overflow on ", " + text once the library is optimised at link time.
        if (read != 0)
            text += ", ";
        text += TagText(child);
        ok = ok && IsNumber(child) && Within(child->GetFloat(), low, high);
        // A bad child's value is still stored, but the caller drops the row when the result is
        // false.
        values[read++] = child->GetFloat();
    }
    text += ")";
    // Components with no child stay 0. A row of two children gives (a, b, 0) and returns false.
    out = zVector(values[0], values[1], values[2]);
    // Fewer than three children fail. More than three are never visited.
    return ok && read == 3;
}

void RefuseTag(const char* method, const zMetaTag* tag, const std::string& text, float low, float high)
{
    // For example, "Invalid <Pivot> (1, "a", 3) (finite numbers), refused."
    LogWarning(method) << "Invalid <" << tag->GetName().Get() << "> " << text.c_str() << " ("
                       << Wanted(true, low, high).c_str() << "), refused.\n";
}

} // namespace

bool IsFinite(float value)
{
    return std::isfinite(value);
}

bool IsFinite(const zVector& value)
{
    return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z);
}

bool IsFinite(const zMatrix3& value)
{
    for (const float element : value.m) {
        if (!std::isfinite(element))
            return false;
    }
    return true;
}

bool CheckFinite(const char* method, const char* what, float value)
{
    if (IsFinite(value))
        return true;
    Refuse(method, what, Text(value), "");
    return false;
}

bool CheckFinite(const char* method, const char* what, const zVector& value)
{
    if (IsFinite(value))
        return true;
    Refuse(method, what, Text(value), "");
    return false;
}

bool CheckFinite(const char* method, const char* what, const zMatrix3& value)
{
    if (IsFinite(value))
        return true;
    Refuse(method, what, Text(value), "");
    return false;
}

bool CheckRange(const char* method, const char* what, float value, float low, float high)
{
    if (Within(value, low, high))
        return true;
    Refuse(method, what, Text(value), Range(low, high));
    return false;
}

bool CheckRange(const char* method, const char* what, const zVector& value, float low, float high)
{
    if (Within(value.x, low, high) && Within(value.y, low, high) && Within(value.z, low, high))
        return true;
    Refuse(method, what, Text(value), Range(low, high));
    return false;
}

bool ReadNumber(const char* method, const zMetaTag* tag, float low, float high, float kept, float& out)
{
    if (IsNumber(tag) && Within(tag->GetFloat(), low, high)) {
        out = tag->GetFloat();
        return true;
    }
    // For example, "Invalid <Mass> -1 (a number from 0 to 1e+12), 1 kept."
    LogWarning(method) << "Invalid <" << tag->GetName().Get() << "> " << TagText(tag).c_str() << " ("
                       << Wanted(false, low, high).c_str() << "), " << Text(kept).c_str() << " kept.\n";
    return false;
}

bool ReadVector(const char* method, const zMetaTag* tag, float low, float high, zVector& out)
{
    std::string text;
    zVector read;
    // On failure out is not written, so the caller's vector stays whole rather than half read.
    if (ReadRow(tag, low, high, read, text)) {
        out = zVector(read.x, read.y, read.z);
        return true;
    }
    RefuseTag(method, tag, text, low, high);
    return false;
}

bool ReadMatrix(const char* method, const zMetaFile* document, const zMetaTag* tag, float low, float high,
                zMatrix3& out)
{
    std::string text;
    bool ok = true;
    // The rows are read into a copy of out, so a refused matrix leaves out exactly as it was.
    zMatrix3 read = out;
    zMetaTag* child = tag->GetFirstChild();
    for (int i = 0; i < 3; ++i) {
        // A row may be a shortcut to another tag. A missing row passes null, which ReadRow shows
        // as "()" and fails.
        const zMetaTag* row = child != nullptr ? zMetaTag::ResolveShortcut(child, document) : nullptr;
        zVector values;
        // ReadRow is called before ok is tested, so every row is read into the text even after a
        // bad one.
        ok = ReadRow(row, low, high, values, text) && ok;
        read.SetRow(i, values);
        child = child != nullptr ? child->GetNextSibling() : nullptr;
    }
    if (ok) {
        out = read;
        return true;
    }
    RefuseTag(method, tag, text, low, high);
    return false;
}

} // namespace TauValues
