// The library classes that keep a native object in their instances (blob, file, regexp): each
// constructor and each method called on an instance of every other kind. A constructor takes
// only an instance of its own class that holds nothing yet; a method only one that holds its
// class's object. Whatever was refused is left working as it was.
local dir = getenv("SQ_TEST_TMP")
local path = dir + "/instances.bin"
local made = file(path, "wb")
made.writen(0x04030201, 'i')
made.close()

class Plain {
    tag = "plain"
}

// Each kind of instance: how to make a fresh one, and what it answers when it still works.
local kinds = [
    ["a blob", function() { local b = blob(4); b[0] = 9; return b }, @(b) b.len() + " bytes, first " + b[0]],
    ["a file", @() file(path, "rb"), function(f) { local n = f.len(); f.close(); return n + " bytes, closed" }],
    ["a regexp", @() regexp("a+"), @(r) "matches: " + r.match("aa")],
    ["a bare stream", @() stream(), @(s) s.len()],
    ["a script instance", @() Plain(), @(p) p.tag],
]
local classes = [
    ["blob", blob, [16], kinds[0]],
    ["file", file, [path, "rb"], kinds[1]],
    ["regexp", regexp, ["a+"], kinds[2]],
]
local function addUnconstructed(c) {
    kinds.append(["an unconstructed " + c[0], @() c[1].instance(), c[3][2]])
}
foreach (c in classes) addUnconstructed(c)

local function attempt(f) {
    try {
        f()
        return null
    } catch (e) {
        return e
    }
}
local function probe(kind, target) {
    try {
        return kind[2](target)
    } catch (e) {
        return "raises " + e
    }
}

// Arguments that pass a native's type checks: a blob where an instance (or anything) is
// taken, 'b' for numbers (a valid format, origin and size alike), text for strings.
local function argumentsFor(method, self) {
    local infos = method.getinfos()
    local masks = infos.typecheck || []
    local count = abs(infos.paramscheck) > masks.len() ? abs(infos.paramscheck) : masks.len()
    local args = [self]
    for (local i = 1; i < count; i++) {
        local mask = i < masks.len() ? masks[i] : -1
        args.append(mask & 0x8000 ? blob(2) : mask & 0x06 ? 'b' : "a")
    }
    return args
}

foreach (c in classes) {
    foreach (k in kinds) {
        local target = k[1]()
        local args = [target]
        args.extend(c[2])
        local error = attempt(@() c[1].constructor.acall(args))
        print(c[0] + " constructor on " + k[0] + ": " + (error || "constructed") + "; then " + probe(k, target) + "\n")
    }
}

// Each class's own methods (the stream's are shared by blob and file) on a fresh instance of
// each kind: how many ran, and what the others raised.
foreach (c in [["stream", stream], ["blob", blob], ["file", file], ["regexp", regexp]]) {
    local parent = c[1].getbase()
    local methods = []
    foreach (member, method in c[1])
        if (member != "constructor" && typeof method == "function" && !(parent && member in parent)) methods.append(method)
    foreach (k in kinds) {
        local target = k[1]()
        local ran = 0, refusals = {}
        foreach (method in methods) {
            local e = attempt(@() method.acall(argumentsFor(method, target)))
            if (e == null)
                ran++
            else
                refusals[e] <- true
        }
        local reasons = []
        foreach (reason, unused in refusals) reasons.append(reason)
        reasons.sort()
        print(c[0] + " methods on " + k[0] + ": " + ran + " of " + methods.len() + " ran" +
              (reasons.len() ? ", the others raised " + reasons.reduce(@(a, b) a + " / " + b) : "") + "\n")
    }
}

// The constructor a script may have put in place of the native one is not what makes the
// blobs the libraries return: a stream read into a new blob gets one of the size it asked for.
local source = blob(8)
source[7] = 5
local native = blob.constructor
blob.constructor <- function(size) { native.call(this, 0) }
local read = source.readblob(8)
print("read with the constructor replaced: " + read.len() + " bytes, last " + read[7] + "; made by the script: " +
      blob(3).len() + "\n")
blob.constructor <- native

// A constructor needs an instance at all.
print("regexp constructor on a number: " + attempt(@() regexp.constructor.call(1, "a")) + "\n")

remove(path)
