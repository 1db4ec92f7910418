// stdin, stdout and stderr do not own their handles: close() leaves each usable, and what
// it answers stays as before. The test runner gives stdin an empty file: it is at its end.
local streams = [["stdout", stdout], ["stderr", stderr], ["stdin", stdin]]
local function answers(s) {
    return "eos " + s.eos() + ", len " + s.len() + ", tell " + s.tell()
}
local before = streams.map(@(n) answers(n[1]))
foreach (i, n in streams) {
    n[1].close()
    n[1].close() // twice is as harmless
    local after = answers(n[1])
    print(n[0] + " closed: " + (after == before[i] ? "answers as before" : before[i] + ", now " + after) + "\n")
}
print("stdin at its end: " + stdin.eos() + " " + stdin.len() + "\n")
foreach (c in "written to stdout after its close\n") stdout.writen(c, 'c')
foreach (c in "written to stderr after its close\n") stderr.writen(c, 'c')
print("flush: " + stdout.flush() + " " + stderr.flush() + " " + stdin.flush() + "\n")
try {
    stdin.readn('b')
} catch (e) {
    print("reading past the end of stdin: " + e + "\n")
}
// print goes through the same handle.
print("print still prints\n")
