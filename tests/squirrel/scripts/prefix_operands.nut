// The operand of prefix `++`, `--` and `delete` is read as any unary operand is: one that is
// no variable or slot, another unary expression included, is refused with the operator's own
// error, not as a missing expression.
local cases = [
    "local a = 1; return ---a;",
    "local a = 1; return ++-a;",
    "local a = true; return --!a;",
    "local a = 1; return --~a;",
    "local a = 1; return ++typeof a;",
    "local t = {}; return --clone t;",
    "local a = 1; return ++ ++a;",
    "local a = 1; return ++(a);",
    "return ++1;",
    "return --null;",
    "local a = {}; return delete -a;",
    "local t = {x = 1}; return delete delete t.x;",
    "local a = 1; return delete !a;",
    "local t = {}; return delete clone t;",
    "return delete 1;",
    "local a = 1; return delete a;",
    // Operands that are slots or variables work as before.
    "local a = 1; local b = ++a; return a + \" \" + b;",
    "local t = {x = 1}; --t.x; return t.x;",
    "local t = [5]; return ++t[0];",
    "local a = 1; return -++a;",
    "local a = 1; return ++a.tofloat();",
    "local t = {x = 1}; return delete t.x;",
    "local t = {x = 2}; local k = \"x\"; return delete t[k];",
];
foreach (src in cases) {
    local result;
    try {
        result = compilestring(src, "prefix")();
    } catch (e) {
        result = "error: " + e;
    }
    print(src + " -> " + result + "\n");
}
