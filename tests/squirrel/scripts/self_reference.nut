// Operations whose source and destination are the same object: the result is what a copy of
// the source taken first would give, whether the destination grows (its bytes move) or the
// ranges overlap in place.
local function pattern(n) {
    local b = blob(n)
    for (local i = 0; i < n; i++) b[i] = i * 7 + 3
    return b
}
local function bytesOf(b) {
    local a = []
    foreach (x in b) a.append(x)
    return a
}
// Where the blob first differs from the expected bytes, or "as expected".
local function compare(b, expected) {
    if (b.len() != expected.len()) return "length " + b.len() + ", expected " + expected.len()
    foreach (i, x in expected)
        if (b[i] != x) return "byte " + i + " is " + b[i] + ", expected " + x
    return "as expected"
}

// writeblob of the blob itself: [size of the blob, where the write starts].
foreach (c in [[4, "end"], [1 << 20, "end"], [4096, "start"], [6, 2], [0, "end"]]) {
    local size = c[0], at = c[1]
    local b = pattern(size)
    local old = bytesOf(b)
    local from = at == "end" ? size : at == "start" ? 0 : at
    b.seek(from)
    local written = b.writeblob(b)
    local expected = old.slice(0, from)
    expected.extend(old)
    if (from + size < old.len()) expected.extend(old.slice(from + size))
    print("writeblob of itself, " + size + " bytes at " + at + ": wrote " + written + ", " + compare(b, expected) +
          ", position " + b.tell() + "\n")
}

// A blob read out of itself is a new blob; the source keeps its bytes and moves on.
local b = pattern(16)
b.seek(4)
local part = b.readblob(8)
print("readblob from itself: " + compare(part, bytesOf(pattern(16)).slice(4, 12)) + ", source " +
      compare(b, bytesOf(pattern(16))) + ", position " + b.tell() + "\n")

// Arrays: extend and insert take their argument before they change the array.
local a = [1, 2, 3]
a.extend(a)
print("extend by itself: " + a.len() + " " + a.reduce(@(x, y) x + "," + y) + "\n")
local d = [1, 2]
d.insert(1, d)
print("insert of itself: " + d.len() + " " + (d[1] == d) + " " + d[2] + "\n")
d.remove(1) // the cycle would outlive the script otherwise

// Strings are values: a function given its own result back gets the same text.
local s = " padded "
local stripped = strip(s)
print("strip of a stripped string: '" + strip(stripped) + "' '" + s + "'\n")
local f = format("%s%s", "ab", "cd")
print("format of its own result: '" + format("%s%s", f, f) + "' '" + f + "'\n")
