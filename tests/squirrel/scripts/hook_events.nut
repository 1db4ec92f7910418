// The debug hook's events with debug info, as profilers and coverage tools count them: a call
// (c), each line (l) and a return (r), with the line and the function's name (? when it has
// none, nothing for the main function). Each row runs one script compiled with debug info;
// only that script's events are listed.
local events = []
local function hook(type, src, line, name) {
    if (src == "row") events.append(type.tochar() + line + (name == null ? "?" : name == "main" ? "" : name))
}
local function joined(list) {
    return list.len() ? list.reduce(@(a, b) a + " " + b) : "none"
}
local function compile(src) {
    enabledebuginfo(true)
    local f = compilestring(src, "row")
    enabledebuginfo(false)
    return f
}
// `how` runs the compiled script: called from here, or through a native callback.
local function trace(src, how) {
    local f = compile(src)
    events = []
    local error = null
    setdebughook(hook)
    try {
        how(f)
    } catch (e) {
        error = e
    }
    setdebughook(null)
    return joined(events) + (error == null ? "" : ", then the error: " + error)
}
// (Not tail calls: the script's main function then has a frame of its own.)
local direct = function(f) { f(); }
local throughNative = function(f) { [0].map(function(x) { f(); }.bindenv(getroottable())); }

local identity = function(x) { return x }
local rows = [
    // Line events: a function's first statement on the line that opens it, the closing line
    // of a function that runs off its end, a statement whose code folds away, and the closing
    // line of a literal that is a local's or a new slot's whole value.
    ["one-line function returning", "function one() { return 1; }\none();"],
    ["one-line function running off its end", "function f() { local x = 1; }\nf();"],
    ["one-line constructor", "class C { constructor() { x = 1; } x = 0; }\nlocal c = C();"],
    ["one-line function literal", "local f = function() { return 1; };\nf();"],
    ["a condition that folds away", "function f() {\n  if (true) {\n    return 1;\n  }\n}\nf();"],
    ["a loop condition that folds away", "function f() {\n  while (true) {\n    return 1;\n  }\n}\nf();"],
    ["a table holding a function", "local t = {\n  f = function() {\n    return 1;\n  }\n};\nt.f();"],
    ["a table over lines", "local t = {\n  x = 1\n};\nlocal b = 3;"],
    ["an empty table over lines", "local t = {\n};\nlocal z = 1;"],
    ["a new slot's function over lines", "::x <- function() {\n};\nlocal z = 1;\ndelete ::x;"],
    ["a class literal over lines", "local c = class {\n  a = 1\n};\nlocal z = 1;"],
    ["a new field's table over lines", "local t = {};\nt.x <- {\n  y = 1\n};\n"],
    ["a function literal and a table inside", "local g = function() {\n  local t = { a = 1,\n    b = 2 };\n  return t;\n};\ng();"],
    ["two locals, each a literal over lines", "local a = {\n}, b = function() {\n};\nlocal z = 1;"],
    // These stay as they were: the literal inside a larger expression, an array, a call's
    // argument, a class statement.
    ["a table inside an expression", "local n = {a=1,\n b=2}.len();\nlocal z = 1;"],
    ["a table inside an array", "local t = [{\n a=1\n}];\nlocal z = 1;"],
    ["an array over lines", "local a = [\n  1,\n  2\n];\nlocal b = 3;"],
    ["a table as an argument", "foo({\n a=1\n});\nlocal z = 1;"],
    ["a class statement", "class C {\n  a = 1;\n  b = 2;\n}\nlocal c = C();"],
    ["a function statement over lines", "function f() {\n}\nlocal z = 1;"],
    // Returns through errors: each script frame left reports its return, innermost first.
    ["an error leaving main", "local v = foo(\n  1,\n  2);\nfunction foo(a, b) { return a + b; }"],
    ["an error caught two frames up", "function fail() { throw \"x\"; }\nfunction top() {\n  try { fail(); } catch (e) {}\n}\ntop();"],
    ["an error leaving every frame", "function inner() {\n  throw \"deep\";\n}\nfunction outer() {\n  inner();\n  return 1;\n}\nouter();"],
    ["an error after a tail call", "function b() {\n  throw \"t\";\n}\nfunction a() { return b(); }\ntry { a(); } catch (e) {}"],
    ["an error through a native callback", "try {\n  [1, 2].map(function(x) {\n    throw \"in map\";\n  });\n} catch (e) {}"],
    ["an error inside a generator", "function g() {\n  yield 1;\n  throw \"gen\";\n}\nlocal i = g();\nresume i;\ntry { resume i; } catch (e) {}"],
]
foreach (row in rows) {
    local needsFoo = row[1].find("foo({") != null
    if (needsFoo) ::foo <- identity
    print(row[0] + ": " + trace(row[1], direct) + "\n")
    if (needsFoo) delete ::foo
}
print("an error leaving main through a native: " + trace("function f() {\n  throw \"x\";\n}\nf();", throughNative) + "\n")

// Generators: making one is a call and a return at the line of its first line event; each
// resume a call at the line it goes on from, each yield a return at its line.
local countdown = compile("function countdown(n) {\n  while (n > 0) {\n    yield n;\n    n--;\n  }\n  return \"liftoff\";\n}\nreturn countdown;")()
local steps = []
local calls = []
setdebughook(function(type, src, line, name) {
    if (src == "row" && type != 'l') calls.append(type.tochar() + line)
})
local g = countdown(2)
for (local i = 0; i < 4; i++) {
    steps.append(joined(calls))
    calls = []
    if (i < 3) resume g
}
setdebughook(null)
print("countdown made, then resumed three times: " + steps.reduce(@(a, b) a + " | " + b) + "\n")
setdebughook(hook)
events = []
foreach (v in countdown(2)) {}
setdebughook(null)
print("foreach over countdown: " + joined(events) + "\n")
print("every event of a generator: " + trace("function gen() {\n  yield 1;\n  return 2;\n}\nlocal i = gen();\nresume i;\nresume i;", direct) + "\n")
