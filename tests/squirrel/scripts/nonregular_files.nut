// Script files and the file class open regular files only, at once: a device reads without
// end, a directory has nothing to read (FIFOs, which would also block the open, are tested
// from C). A script file past what the compiler counts (2147483647 bytes) is refused before
// it is read. Runs with its address space limited (nonregular_files.limit, in KiB), so that a
// read without end fails soon.
local dir = getenv("SQ_TEST_TMP")

// One byte past the largest script, sparse: it costs no disk.
local big = dir + "/big.nut"
local made = file(big, "wb")
made.seek(0x7fffffff)
made.writen(0, 'b')
made.close()

foreach (path in ["/dev/zero", "/dev/urandom", "/dev/null", dir, big]) {
    local name = path == dir ? "a directory" : path == big ? "a file of 2147483648 bytes" : path
    foreach (c in [["loadfile", @() loadfile(path)], ["dofile", @() dofile(path)],
                   ["reading", @() file(path, "rb")], ["appending", @() file(path, "ab")]]) {
        local result
        try {
            local r = c[1]()
            result = typeof r == "file" ? "a file of length " + r.len() : "no error"
        } catch (e) {
            result = e
        }
        print(name + ", " + c[0] + ": " + result + "\n")
    }
}

// The file class reads a large file within its 32-bit sizes: as much as asked, when memory allows.
local f = file(big, "rb")
f.seek(-1, 'e')
print("the last byte: " + f.readn('b') + ", at the end: " + f.eos() + "\n")
f.seek(0)
try {
    f.readblob(0x7fffffff)
} catch (e) {
    print("reading it all: " + e + "\n")
}
f.close()
remove(big)
