// Call and return events of the debug hook: without debug info a call reports the line its
// function's body opens on (the opening brace), a return the line of the return that ran, or of the
// closing brace when the function falls off its end; a yield returns too, making a generator is a call and a
// return. Natives report nothing; a native calling a script function back reports that function's events.
function node(x)
{
  local a = x;
  return a;
}
function two(x)
{
  if (x)
    return 1;
  return 2;
}
function imp()
{
  local q = 1;
}
function knr(x) {
    if (x) return "early";
    local y = x;
}
function spread(a,
                b)
{
    return a + b;
}
function bare(x)
    return x;
function tailee(x)
{
    return x + 1;
}
function tailer(x)
{
    return tailee(x);
}
function guarded(fail)
{
    try {
        if (fail) throw "no";
        return "tried";
    } catch (e) {
        return "caught";
    }
}
function outer()
{
    local inner = function()
    {
        return 5;
    }
    local r = inner();
    return r;
}
class Box
{
    v = 0;
    constructor(x)
    {
        v = x;
    }
    function get()
    {
        return v;
    }
}
function gen()
{
    yield 1;
    yield 2;
}
local lambda = @(x) x * 2;
local spanning = @(x)
    x + 1;
local byName = {};
local cases = [
    ["body opening below the header", @() node(1)],
    ["return in a branch not taken", @() two(false)],
    ["return in a branch taken", @() two(true)],
    ["falling off the end", @() imp()],
    ["brace on the header line", @() knr(true)],
    ["brace on the header line, falling off", @() knr(false)],
    ["parameters over two lines", @() spread(1, 2)],
    ["body without braces", @() bare(1)],
    ["tail call", @() tailer(1)],
    ["return inside try", @() guarded(false)],
    ["return inside catch", @() guarded(true)],
    ["nested function", @() outer()],
    ["constructor and method", @() Box(3).get()],
    ["generator", function() { foreach (v in gen()) {} }],
    ["lambda", @() lambda(1)],
    ["lambda over two lines", @() spanning(1)],
    ["native", @() [1, 2].len()],
    ["native calling back", @() [2, 1].sort(function(a, b) {
        return a <=> b;
    })],
];
local events = null;
local function hook(type, src, line, name) {
    if (events != null) events.append(type.tochar() + line + " " + (name == null ? "anonymous" : name));
}
local function trace(cases) {
    foreach (c in cases) {
        local run = c[1];
        events = [];
        setdebughook(hook);
        run();
        setdebughook(null);
        // The case's own lambda: its call first, its return last.
        events.remove(0);
        events.pop();
        print(c[0] + ": " + (events.len() ? events.reduce(@(a, b) a + ", " + b) : "none") + "\n");
        events = null;
    }
}
trace(cases);

// With debug info the line events come between, the return lines stay, and a call reports
// the line of the body's first statement (its line event replaces the brace's).
enabledebuginfo(true);
trace(compilestring(@"class Pair
{
    a = 0;
    constructor(x) {
        a = x;
    }
    function sum(b)
    {
        local s = a + b;
        return s;
    }
}
function relay(x)
{
    return Pair(x).sum(1);
}
function guarded(fail)
{
    try {
        if (fail) throw ""no"";
        return ""tried"";
    } catch (e) {
        return ""caught"";
    }
}
function counter()
{
    for (local i = 0; i < 2; i++)
        yield i;
}
return [
    [""traced tail call"", @() relay(1)],
    [""traced return inside try"", @() guarded(false)],
    [""traced return inside catch"", @() guarded(true)],
    [""traced generator"", function() { foreach (v in counter()) {} }],
];", "traced")());

// With debug info a function starts with the line event of the last statement opened before
// any code (its event replaces the opening brace's), and its call reports that line.
trace(compilestring(@"function f(a) {
  local b = a + 1;
  return b;
}
function g()
{
  return 1;
}
function oneLine() { return 2; }
function onTheBrace()
{ local x = 1;
  return x;
}
function empty()
{
}
function codeless()
{
  const C = 3;
  ;
  return C;
}
function nested()
{
  {
    local y = 4;
    return y;
  }
}
function generator()
{
  enum E { a, b }
  yield E.b;
}
return [
    [""brace on the header line"", @() f(1)],
    [""brace below the header"", @() g()],
    [""body on one line"", @() oneLine()],
    [""first statement on the brace's line"", @() onTheBrace()],
    [""empty body"", @() empty()],
    [""statements without code first"", @() codeless()],
    [""a block first"", @() nested()],
    [""generator"", function() { foreach (v in generator()) {} }],
];", "starts")());
enabledebuginfo(false);
