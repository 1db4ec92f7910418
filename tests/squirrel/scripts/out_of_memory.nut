// Runs with its address space limited (out_of_memory.limit, in KiB): allocations fail
// long before the machine's memory would, and each failure is a script error.

// The libraries' own allocations fail the same way: copies of a blob too large for what is
// left (a clone, a read into a new blob), the source untouched.
local big = blob(200000000)
big[0] = 1
foreach (c in [["clone", @() clone big], ["readblob", @() big.readblob(big.len())]]) {
    local what = c[0]
    try {
        c[1]()
        print("copying a large blob by " + what + ": no error\n")
    } catch (e) {
        print("copying a large blob by " + what + ": " + e + "\n")
    }
}
print(big.len() + " " + big[0] + "\n")
big = null

local s = "0123456789abcdef";
local reached = 0;
try {
    for (;;) {
        s += s;
        reached = s.len();
    }
} catch (e) {
    print("doubling a string: " + e + "\n");
}
print((reached >= 1 << 20) + "\n");
s = null;

// The handlers let go of what was built before they need memory themselves.
local grown = [], count = 0;
try {
    for (local i = 0; ; i++) grown.push([i, i, i, i]);
} catch (e) {
    count = grown.len();
    grown = null;
    print("growing an array: " + e + "\n");
}
print((count > 1000) + "\n");

// The key whose insert ran out of memory is not left behind in the table.
local t = {}, last = -1;
try {
    for (local i = 0; ; i++) {
        last = i;
        t[i] <- i;
    }
} catch (e) {
    local walked = 0;
    foreach (k, v in t) walked++;
    local clean = !(last in t) && t.len() == last && walked == last && t[last - 1] == last - 1;
    t = null;
    print("growing a table: " + e + "\n");
    print("the failed key is left out: " + clean + "\n");
}

// Recursion without end stops where the stack can grow no more, below its caps.
function deeper(n) { local a = n, b = a, c = b, d = c; return deeper(d + 1) + 1; }
try {
    deeper(0);
} catch (e) {
    print("recursion without end: " + e + "\n");
}

// Everything still works once the memory is back.
local after = array(1000, "x");
print(after.len() + " " + (after[999] + "y") + "\n");
