// The engine's classes with a native value in their instances (Vector, Matrix3, Matrix4)
// against every other kind of instance a script can make, the library's blob and regexp
// among them: each constructor and each method called on an instance of another class, or
// on one made without its constructor. Only what is refused is listed with its reason; the
// instance is left as it was. (The library's classes against each other are tested with the
// library itself.)
class Plain {
    tag = "plain"
}

local function attempt(f) {
    try {
        f()
        return null
    } catch (e) {
        return e
    }
}

// name, class, constructor arguments, a fresh instance, what a working one answers.
local classes = [
    ["Vector", Vector, [1, 2, 3], @() Vector(1, 2, 3), @(v) "x " + v.x],
    ["Matrix3", Matrix3, [], @() Matrix3(), @(m) "row 0 x " + m.GetRow(0).x],
    ["Matrix4", Matrix4, [], @() Matrix4(), @(m) "row 0 x " + m.GetRow(0).x],
    ["blob", blob, [16], function() { local b = blob(4); b[0] = 9; return b }, @(b) b.len() + " bytes, first " + b[0]],
    ["regexp", regexp, ["a+"], @() regexp("a+"), @(r) "matches " + r.match("aa")],
]
local engine = {Vector = true, Matrix3 = true, Matrix4 = true}

// Each kind: name, the class it is of (null for none of these), how to make it, its probe.
local kinds = []
local function addKinds(c) {
    kinds.append(["a " + c[0], c[0], c[3], c[4]])
    kinds.append(["an unconstructed " + c[0], c[0], @() c[1].instance(), c[4]])
}
foreach (c in classes) addKinds(c)
kinds.append(["a script instance", null, @() Plain(), @(p) p.tag])

local function probe(kind, target) {
    try {
        return kind[3](target)
    } catch (e) {
        return "raises " + e
    }
}

// Arguments that pass a native's type checks, one list for each of the engine classes given
// where an instance is taken: integers 1 for numbers, "x" for strings.
local function argumentLists(method, self) {
    local infos = method.getinfos()
    local masks = infos.typecheck || []
    local count = abs(infos.paramscheck) > masks.len() ? abs(infos.paramscheck) : masks.len()
    local lists = []
    foreach (make in [@() Vector(1, 2, 3), @() Matrix3(), @() Matrix4()]) {
        local args = [self]
        for (local i = 1; i < count; i++) {
            local mask = i < masks.len() ? masks[i] : -1
            args.append(mask & 0x8000 ? make() : mask & 0x06 ? 1 : "x")
        }
        lists.append(args)
    }
    return lists
}

foreach (c in classes) {
    foreach (k in kinds) {
        if (!(c[0] in engine) && !(k[1] in engine)) continue
        local target = k[2]()
        local args = [target]
        args.extend(c[2])
        local error = attempt(@() c[1].constructor.acall(args))
        print(c[0] + " constructor on " + k[0] + ": " + (error || "constructed") + "; then " + probe(k, target))
    }
}

// Methods of an engine class on an instance of another class: the names of those that ran
// (they do not use the instance), and what the others raised. "Print" is left out: it writes
// the value to the log.
foreach (c in classes) {
    if (!(c[0] in engine)) continue
    foreach (k in kinds) {
        if (k[0] == "a " + c[0]) continue
        local ran = [], refusals = {}
        foreach (member, method in c[1]) {
            if (member == "constructor" || member == "Print" || typeof method != "function") continue
            local error = null
            foreach (args in argumentLists(method, k[2]())) {
                error = attempt(@() method.acall(args))
                if (error == null) break
            }
            if (error == null)
                ran.append(member)
            else
                refusals[error] <- true
        }
        local reasons = []
        foreach (reason, unused in refusals) reasons.append(reason)
        reasons.sort()
        ran.sort()
        print(c[0] + " methods on " + k[0] + ": ran " + (ran.len() ? ran.reduce(@(a, b) a + ", " + b) : "none") +
              "; the others raised " + reasons.reduce(@(a, b) a + " / " + b))
    }
}
