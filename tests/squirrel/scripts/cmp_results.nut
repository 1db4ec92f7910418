// _cmp orders only through an integer: any other result (a bool included) raises the
// same error on every path that asks it, and an integer works on all of them.
class Ord {
    v = 0;
    result = null;
    constructor(x, r) { v = x; result = r; }
    function _cmp(o) { return result == "int" ? v - o.v : result; }
    function _add(n) { return Ord(v + n, result); }
}
local results = [["true", true], ["false", false], ["float", 0.5], ["null", null], ["string", "1"], ["int", "int"]];
local paths = [
    ["<", @(a, b) a < b],
    ["<=", @(a, b) a <= b],
    [">", @(a, b) a > b],
    [">=", @(a, b) a >= b],
    ["<=>", @(a, b) a <=> b],
    ["if (<)", function(a, b) { if (a < b) return "taken"; return "not taken"; }],
    ["while (>=)", function(a, b) { local n = 0; while (a >= b && n < 3) n++; return n; }],
    ["?: (<=)", @(a, b) a <= b ? "yes" : "no"],
    ["&& (>)", @(a, b) (a > b && true)],
    ["sort", function(a, b) { local l = [b, a, b]; l.sort(); return l.map(@(x) x.v).reduce(@(x, y) x + "," + y); }],
    ["for counter", function(a, b) { local n = 0; for (local i = a; i < b; i += 1) n++; return n; }],
];
foreach (r in results) {
    local line = r[0] + ":";
    foreach (p in paths) {
        local out;
        try {
            out = p[1](Ord(1, r[1]), Ord(3, r[1]));
        } catch (e) {
            out = "error " + e;
        }
        line += " [" + p[0] + "] " + out;
    }
    print(line + "\n");
}
