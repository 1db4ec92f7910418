#pragma once

#include "framework/math/zMatrix3.h"
#include "framework/math/zVector.h"

class zMetaFile;
class zMetaTag;

// The checks of the values scripts and files give the physics. A value the
// world cannot use is refused with one warning line under the caller's name
// (the script function, or the reader and its tag) that shows the value, and
// the caller keeps what it had: one bad value then never reaches the bodies
// around it.
namespace TauValues {

// The largest edge of a cuboid and radius of a sphere, in metres (a larger
// shape meets everything in the scene at once, at float precision's end).
constexpr float MaxDimension = 10000.0f;
// The largest mass of a body or a shape, in kilograms (gravity times it
// stays far from the float limit).
constexpr float MaxMass = 1.0e12f;

bool IsFinite(float value);
// x, y and z only.
bool IsFinite(const zVector& value);
bool IsFinite(const zMatrix3& value);

// False, with "Invalid <what> <value>, refused." under method, for a value
// that is not finite.
bool CheckFinite(const char* method, const char* what, float value);
bool CheckFinite(const char* method, const char* what, const zVector& value);
bool CheckFinite(const char* method, const char* what, const zMatrix3& value);
// False, with "Invalid <what> <value> (<low> to <high>), refused." under
// method, for a value outside low..high or not finite.
bool CheckRange(const char* method, const char* what, float value, float low, float high);
// The same for each of x, y and z of a vector.
bool CheckRange(const char* method, const char* what, const zVector& value, float low, float high);

// A number tag of a file (integer or float): true with the value when it is
// one within low..high; else false, with "Invalid <Tag> <text> (a number from
// <low> to <high>), <kept> kept." under method (the tag's text quoted for one
// that is no number; "a finite number" for the whole float range).
bool ReadNumber(const char* method, const zMetaTag* tag, float low, float high, float kept, float& out);
// A vector tag (three numbers, a fourth ignored): the same for each number,
// the line naming the tag and showing what it holds.
bool ReadVector(const char* method, const zMetaTag* tag, float low, float high, zVector& out);
// A 3x3 matrix tag (three rows of three numbers, through shortcuts).
bool ReadMatrix(const char* method, const zMetaFile* document, const zMetaTag* tag, float low, float high,
                zMatrix3& out);

} // namespace TauValues
