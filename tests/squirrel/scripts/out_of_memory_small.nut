// Runs with its address space limited (out_of_memory_small.limit, in KiB). Memory used up to
// the last small block: the allocation that fails leaves no room for the error's message
// either, so the message is one kept from the start.

// Tables take most of the memory; the error that stops them is let go of, as is everything
// the filling function held.
function fillWithTables() {
    local head = null;
    try {
        for (;;) head = {next = head};
    } catch (e) {
        return head;
    }
}
function dropTheLastError() {
    try {
        throw "dropped";
    } catch (e) {
    }
}
// Strings as long as the message take what is left, into a holder made beforehand.
function fillWithStrings(keep) {
    try {
        for (local i = 0; ; i++) keep[i] = format("%013d", i);
    } catch (e) {
        return e;
    }
}
local keep = array(100000);
local tables = fillWithTables();
dropTheLastError();
local error = fillWithStrings(keep);
tables = keep = null;
print("strings after tables: " + error + "\n");
