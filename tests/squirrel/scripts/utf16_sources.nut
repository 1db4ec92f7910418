// Script files in UTF-16 (either byte order, after its mark) are read as UTF-8: a surrogate
// pair is one character beyond the basic plane (4 bytes), and a surrogate without its other
// half reads as the replacement character U+FFFD (ef bf bd).
local dir = getenv("SQ_TEST_TMP")
local path = dir + "/utf16.nut"

// The file `return "<units>"` in UTF-16, each unit a 16-bit number.
local function write(units, bigEndian) {
    local all = [0xFEFF]
    foreach (c in "return \"") all.append(c)
    all.extend(units)
    all.append('"')
    local f = file(path, "wb")
    foreach (u in all) {
        f.writen(bigEndian ? u >> 8 : u & 0xFF, 'b')
        f.writen(bigEndian ? u & 0xFF : u >> 8, 'b')
    }
    f.close()
}
local function hex(s) {
    local out = ""
    foreach (i, c in s) out += (i ? " " : "") + format("%02x", c & 0xFF)
    return out
}

local cases = [
    ["U+1F600 as a pair", [0xD83D, 0xDE00]],
    ["U+10000, the first pair", [0xD800, 0xDC00]],
    ["U+10FFFF, the last pair", [0xDBFF, 0xDFFF]],
    ["a pair between letters", ['a', 0xD83D, 0xDE00, 'b']],
    ["U+00E9 and U+20AC", [0xE9, 0x20AC]],
    ["a high surrogate alone", [0xD83D, 'x']],
    ["a low surrogate alone", ['x', 0xDE00]],
    ["a low surrogate before a high one", [0xDE00, 0xD83D, 'x']],
    ["two high surrogates, then a low one", [0xD83D, 0xD83D, 0xDE00]],
]
foreach (c in cases) {
    foreach (bigEndian in [false, true]) {
        write(c[1], bigEndian)
        print(c[0] + (bigEndian ? ", big-endian: " : ", little-endian: ") + hex(dofile(path)) + "\n")
    }
}
remove(path)
