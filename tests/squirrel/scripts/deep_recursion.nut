// Script calls nest as deep as the value stack (2^24 slots) and the call stack (2^21 frames)
// allow: far deeper than scripts need, and recursion without end still stops soon, with
// "stack overflow", after which the thread runs as before.
function count(n) { return n == 0 ? 0 : 1 + count(n - 1); }
function wide(n) {
    local a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, b0, b1, b2, b3, b4, b5, b6, b7, b8, b9;
    local c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, d0, d1, d2, d3, d4, d5, d6, d7, d8, d9;
    local e0, e1, e2, e3, e4, e5, e6, e7;
    return n == 0 ? 0 : 1 + wide(n - 1);
}
class Walker {
    function down(n) { return n == 0 ? 0 : 1 + down(n - 1); }
}
function endless(n) { return endless(n + 1) + 1; } // small frames: the frame cap ends it
local cases = [
    ["1,300,000 calls of a small function", @() count(1300000)],
    ["100,000 calls of a function of 48 locals", @() wide(100000)],
    ["1,000,000 method calls", @() Walker().down(1000000)],
    ["1,000,000 calls in a thread", @() newthread(count).call(1000000)],
    ["recursion without end", @() endless(0)],
    ["recursion without end, 1,000,000 frames of 48 locals", @() wide(1000000)],
    ["then a shallow call", @() count(1000)],
];
foreach (c in cases) {
    local result;
    try {
        result = c[1]();
    } catch (e) {
        result = "error: " + e;
    }
    print(c[0] + ": " + result + "\n");
}
