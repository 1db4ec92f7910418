// A class statement creates its class in any slot its name reaches: a table in a local, `this`,
// what a call returns, an array item (which raises when it runs, as `<-` on an array does).
// Only a variable itself is refused, a local or one of an enclosing function.
local cases = [
    ["a slot of a table in a local", "local ns = {}; class ns.C { v = 3; } return ns.C().v"],
    ["two levels down a local", "local ns = {inner = {}}; class ns.inner.C { v = 4; } return ns.inner.C().v"],
    ["a slot of this", "class this.T { v = 5; } return T().v"],
    ["a slot of a call's result", "local t = {}; local function f() { return t; } class f().C { v = 6; } return t.C().v"],
    ["a computed slot", "local t = {}, k = \"K\"; class t[k] { v = 7; } return t.K().v"],
    ["a root slot", "class ::R { v = 8; } return R().v"],
    ["a slot with a base and attributes", "local ns = {}; class ns.B { v = 9; } class ns.D extends ns.B </ tag = 1 /> {} " +
                                          "return ns.D().v + \" \" + ns.D.getattributes(null).tag"],
    ["an array item", "local arr = [1, 2]; class arr[1] {} return arr[1]"],
    ["a local", "local c = null; class c {}"],
    ["a local of an enclosing function", "local o = {}; function g() { class o {} }"],
    ["a call's result", "function f() { return {}; } class f() {}"],
    ["a number", "class 1 {}"],
];
foreach (c in cases) {
    local result;
    try {
        result = compilestring(c[1], "class")();
    } catch (e) {
        result = "error: " + e;
    }
    print(c[0] + ": " + result + "\n");
}
