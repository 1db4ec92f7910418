// A closure image that ends early, or whose tag is followed by anything but an image, is
// refused with the language's own texts (their spelling included), whether loadfile or
// dofile reads it.
local dir = getenv("SQ_TEST_TMP")
local image = dir + "/whole.cnut"
writeclosuretofile(image, function() { return "ran" })
local f = file(image, "rb")
local whole = f.readblob(f.len())
f.close()

local function cut(n) {
    whole.seek(0)
    return whole.readblob(n)
}
local function bytes(list) {
    local b = blob()
    foreach (x in list) b.writen(x, 'b')
    return b
}
local function tagged(text) {
    local b = bytes([0xFA, 0xFA])
    foreach (c in text) b.writen(c, 'b')
    return b
}

local cases = [
    ["the whole image", whole],
    ["the tag alone", cut(2)],
    ["the tag and part of the format name", cut(4)],
    ["the header without its sizes", cut(10)],
    ["half the image", cut(whole.len() / 2)],
    ["all but the last byte", cut(whole.len() - 1)],
    ["the tag, then text", tagged("garbage, not an image")],
    ["the tag, then zeros", bytes([0xFA, 0xFA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])],
]
local path = dir + "/damaged.cnut"
foreach (c in cases) {
    local out = file(path, "wb")
    out.writeblob(c[1])
    out.close()
    foreach (how in [["loadfile", @() loadfile(path)()], ["dofile", @() dofile(path)]]) {
        local result
        try {
            result = how[1]()
        } catch (e) {
            result = e
        }
        print(c[0] + ", " + how[0] + ": " + result + "\n")
    }
}
remove(path)
remove(image)
