// The script library's file functions inside the engine: loadfile, dofile and the file class
// open with the library's own loader, not the engine's file layer, and refuse the same
// devices, FIFOs and directories at once.
foreach (c in [["loadfile of a device", @() loadfile("/dev/null")], ["dofile of a device", @() dofile("/dev/null")],
               ["loadfile of a directory", @() loadfile(".")], ["reading a device", @() file("/dev/zero", "rb")]]) {
    try {
        c[1]();
        print(c[0] + ": no error");
    } catch (e) {
        print(c[0] + ": " + e);
    }
}
