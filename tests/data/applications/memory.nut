// Uses up the memory to the last small block on the first frame: tables take most of it,
// then strings as long as the error's message take what is left, and the error is caught.
// Without a catch the error goes to the engine's report. The second frame ends the run.
function FillWithTables() {
    local head = null;
    try {
        for (;;) head = {next = head};
    } catch (e) {
        return head;
    }
}
function DropTheLastError() {
    try {
        throw "dropped";
    } catch (e) {
    }
}
function FillWithStrings(keep) {
    for (local i = 0; ; i++) keep[i] = format("%013d", i);
}
class Memory {
    frame = 0;
    function OnUpdate(s) {
        frame++;
        print("update " + frame);
        if (frame == 1) {
            local keep = array(100000);
            local tables = FillWithTables();
            DropTheLastError();
            try {
                FillWithStrings(keep);
            } catch (e) {
                tables = keep = null;
                print("caught: " + e);
            }
        } else if (frame == 2) {
            SceneEnd(s);
        }
    }
    function OnDelete(s) { print("scene deleted"); }
}
// The same without a catch, in a project's script: the engine reports the error.
class MemoryUncaught {
    function OnUpdate(p) {
        print("filling");
        local keep = array(100000);
        local tables = FillWithTables();
        DropTheLastError();
        FillWithStrings(keep);
    }
    function OnClose(p) { print("OnClose"); }
}
