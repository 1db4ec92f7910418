// A function of more literals than a 16-bit operand can number (a level's data written as
// a script): 70,000 distinct strings, then 70,000 distinct floats, then code whose every
// constant comes after them, so that each form that names a constant meets one past
// 65,536. The function is compiled from generated text, run, then saved as an image,
// loaded and run again.
local count = 70000

// Joins parts[lo..hi) in halves, so that building the text costs n log n copies.
function join(parts, lo, hi) {
    if (hi - lo == 1) return parts[lo]
    local mid = (lo + hi) / 2
    return join(parts, lo, mid) + join(parts, mid, hi)
}
local function literalArray(name, item) {
    local parts = array(count)
    for (local i = 0; i < count; i++) parts[i] = item(i) + ","
    return "local " + name + " = [" + join(parts, 0, count) + "];\n"
}

// Each probe: a label and statements leaving the value in `r`.
local probes = [
    ["lengths", "r = strs.len() + \" \" + floats.len()"],
    ["items", "r = strs[0] + \" \" + strs[65535] + \" \" + strs[65536] + \" \" + strs[69999] + \" \" + floats[65536] + \" \" + floats[69999]"],
    ["all items", "r = 0; foreach (i, v in strs) if (v != \"s\" + i) r++; foreach (i, v in floats) if (v != i + 0.5) r++"],
    ["arithmetic", "r = [n + 100000, n - 0.25, x * 1.75, n / 0.5, n % 40000, 100001 - n]"],
    ["compound", "local y = 3; y -= 300003; y *= 0.5; r = [y]; y /= 0.75; r.append(y); y %= 70001; r.append(y)"],
    ["comparisons", "r = [n < 99999, x >= 69999.5, s == \"s69999\", s != \"s69998\", n <=> 123456, 70000.5 > x]"],
    ["bitwise", "r = [n | 0x100000, n ^ 0x7FFF0000, n & 0x12345, 0x40000 >> 2, 0x40000 << n % 8]"],
    ["fields", "t.far_key <- 0.375; t.far_key += 1.125; r = [t.far_key, \"far_key\" in t, delete t.far_key, \"far_key\" in t]"],
    ["index", "t[\"far index\"] <- 9; t[\"far index\"] *= 1.5; r = t[\"far index\"]"],
    ["table literal", "local u = {far_a = 1.0625, \"far b\": 2, function far_c() { return 3; }}; r = [u.far_a, u[\"far b\"], u.far_c()]"],
    ["class", "r = [obj.far_field, obj.far_method(1), Thing.far_static, obj.far_field++, obj.far_field]"],
    ["root", "::far_global <- 42; ::far_global += 0.5; r = [::far_global, far_global]"],
    ["switch", "switch (s) { case \"s69998\": r = 1; break; case 2.25: r = 2; break; case \"s69999\": r = 3; break; default: r = 4; }"],
    ["for", "r = 0; for (local i = 0; i < 100000; i++) r++"],
    ["while", "local w = 0.5; while (w < 70000.25) w += 10000.0; r = w"],
    ["conditions", "r = [n > 70000 ? \"big\" : \"small\", x == 2.0625 || s == \"s69999\", !(x != 2.0)]; if (s == \"s1\") r = \"wrong branch\""],
    ["constants", "r = [FAR_CONST, FAR_ENUM.far_entry, __LINE__ > 0]"],
    ["default parameter", "local g = function(a = \"far default\", b = 77777) { return a + b; }; r = g()"],
    ["statements", "function far_fn() { return \"fn\"; } class FarClass { v = 1.25 } r = [far_fn(), FarClass().v, ::far_fn == far_fn]"],
    ["call arguments", "r = format(\"%s-%d-%.3f\", \"far fmt\", 70001, 0.0625)"],
]

local body = literalArray("strs", @(i) "\"s" + i + "\"")
body += literalArray("floats", @(i) (i + 0.5).tostring())
body += "local n = 77, x = 2.0, s = \"s69999\", t = {}, out = [];\n"
body += "class Thing { far_field = 5; function far_method(v) { return v + 0.125; } static far_static = \"st\"; }\n"
body += "local obj = Thing();\n"
body += "const FAR_CONST = \"far constant\";\n"
body += "enum FAR_ENUM { far_entry = \"far entry\" }\n"
foreach (p in probes) body += "{ local r; " + p[1] + "; out.append(r); }\n"
body += "return out;\n"

function show(v) {
    if (typeof v != "array") return v.tostring()
    local s = "["
    foreach (i, item in v) s += (i > 0 ? ", " : "") + show(item)
    return s + "]"
}

local f = compilestring(body, "many_literals")
local results = f()
foreach (i, p in probes) print(p[0] + ": " + show(results[i]) + "\n")

// The compiled image holds the same function: saved, loaded, run, same results.
local path = getenv("SQ_TEST_TMP") + "/many_literals.cnut"
writeclosuretofile(path, f)
local again = loadfile(path)()
remove(path)
local same = again.len() == results.len()
foreach (i, v in results) same = same && show(again[i]) == show(v)
print("image: " + (same ? "same results" : "different results: " + show(again)) + "\n")
