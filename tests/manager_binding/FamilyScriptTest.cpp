// The picture, metafile, io and device, window-system, window and widget
// families driven by scripts: each script's cases run through the engine's
// VM and their results and log lines are checked against the tables below.
#include "FamilyCaseFixture.h"

#include "framework/filesystem/zIOBaseFS.h"
#include "framework/system/device/zInputDeviceInfo.h"
#include "framework/system/device/zMouseDevice.h"
#include "support/VirtualJoystick.h"
#include "ui/TrueTypeBuilder.h"
#include "ui/zScene2D.h"
#include "ui/zWindow.h"

#include <cstring>
#include <memory>

namespace {

// The 2D scene the interface scripts work on.
zScene2D* testScene = nullptr;
// Its address is what TestHandle hands out under any kind the script asks for, so a binding that
// checks kinds must refuse the handle before touching the int behind it.
int handleTarget = 0;

// TestUI(): the scene as a Window System handle.
SQInteger TestUI(HSQUIRRELVM v)
{
    // testScene is set in the fixture's SetUp, so a script must not call TestUI before SetUp has
    // run or after TearDown has cleared it.
    SqPushSafePtr(v, testScene, SqPtrWindowSystem);
    return 1;
}

// TestNullHandle(kind): a handle of that kind without an object.
SQInteger TestNullHandle(HSQUIRRELVM v)
{
    SQInteger kind = 0;
    // Stack index 1 holds the root table the call is made on ("t" in the registered mask), so the
    // first script argument is at index 2.
    sq_getinteger(v, 2, &kind);
    // Lets cases check how each binding answers an empty handle of the right kind, as opposed to a
    // wrong kind.
    SqPushSafePtr(v, nullptr, int32_t(kind));
    return 1;
}

// TestHandle(kind): a borrowed handle of that kind to an object no function
// may touch (for the wrong-kind cases).
SQInteger TestHandle(HSQUIRRELVM v)
{
    SQInteger kind = 0;
    sq_getinteger(v, 2, &kind);
    SqPushSafePtr(v, &handleTarget, int32_t(kind));
    return 1;
}

// TestKind(handle): the handle's kind.
SQInteger TestKind(HSQUIRRELVM v)
{
    // Reports the kind stored in the handle at index 2, which lets scripts check what a
    // constructor or cast returned.
    sq_pushinteger(v, SqGetSafePtrType(v, 2));
    return 1;
}

// TestFire(window, event): calls the window's handler for the event, as the
// scene does when the mouse makes one.
SQInteger TestFire(HSQUIRRELVM v)
{
    zWindow* window = nullptr;
    // If the handle is empty or of another kind, window stays null and the call answers false
    // without reaching any handler.
    SqGetSafePtr(v, 2, &window, SqPtrWindow);
    SQInteger event = 0;
    sq_getinteger(v, 3, &event);
    zUIEventArgs args;
    args.window = window;
    args.isWindowEvent = true;
    // The window's handler table gives the answer, so false also means the event had no handler or
    // the handler declined it.
    sq_pushbool(v, window != nullptr && window->handlers.Call(int32_t(event), args) ? SQTrue : SQFalse);
    return 1;
}

// TestCachePixel(window, x, y): the window's cache pixel packed as
// 0xAARRGGBB (its picture is ARGB32), or -1 outside.
SQInteger TestCachePixel(HSQUIRRELVM v)
{
    zWindow* window = nullptr;
    SqGetSafePtr(v, 2, &window, SqPtrWindow);
    SQInteger x = 0, y = 0;
    sq_getinteger(v, 3, &x);
    sq_getinteger(v, 4, &y);
    const zPicture& picture = window->GetCachePicture();
    // Any coordinate outside the picture, or a picture with no pixels yet, gives -1, so scripts
    // can tell "outside" apart from a transparent black pixel (0).
    if (picture.pixels == nullptr || x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
        sq_pushinteger(v, -1);
        return 1;
    }
    uint32_t value = 0;
    // Row-major with width as stride and four bytes a pixel: for x = 2, y = 1 in a picture 8 wide
    // the offset is (1 * 8 + 2) * 4 = 40. memcpy reads the four bytes into a native integer
    // without assuming alignment.
    std::memcpy(&value, picture.pixels + (size_t(y) * size_t(picture.width) + size_t(x)) * 4, 4);
    sq_pushinteger(v, SQInteger(value));
    return 1;
}

// TestWindowOrder(): the ids of the scene's windows, back to front.
SQInteger TestWindowOrder(HSQUIRRELVM v)
{
    std::string ids;
    // Each entry of the scene's window list is cast to zWindow; the ids are joined by commas with
    // none leading or trailing, so three windows give "101,102,103" and an empty list gives "".
    for (zLinkedListEntry* e = testScene->windows.GetFirst(); e != nullptr; e = e->next)
        ids += (ids.empty() ? "" : ",") + std::to_string(static_cast<zWindow*>(e)->id);
    sq_pushstring(v, ids.c_str(), -1);
    return 1;
}

// TestChildCount(widget): how many children a sizer or container holds.
SQInteger TestChildCount(HSQUIRRELVM v)
{
    void* object = nullptr;
    // Kind 0 is passed instead of a widget kind; the count is -1 only when no object comes back.
    SqGetSafePtr(v, 2, &object, 0);
    sq_pushinteger(v, object != nullptr ? static_cast<zWidget*>(object)->GetChildCount() : -1);
    return 1;
}

// TestDirty(widget): whether the widget waits to be drawn again.
SQInteger TestDirty(HSQUIRRELVM v)
{
    void* object = nullptr;
    SqGetSafePtr(v, 2, &object, 0);
    // An empty handle answers false, the same as a clean widget.
    sq_pushbool(v, object != nullptr && static_cast<zWidget*>(object)->dirty ? SQTrue : SQFalse);
    return 1;
}

// Little-endian bytes of a value.
std::string LittleEndian(uint32_t value, int bytes)
{
    // Low byte first: LittleEndian(54, 4) gives the bytes 0x36, 0, 0, 0, and LittleEndian(4, 2)
    // gives 0x04, 0.
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char(uint8_t(value >> (8 * i)));
    return out;
}

// A 4 x 4 picture of #3366cc as the loaders read it: a BMP of 8 (one
// palette entry), 24 or 32 bits, a 24-bit TGA.
std::string ColourFile(const std::string& kind)
{
    // The colour in blue, green, red order, the byte order both BMP and TGA store pixels in.
    const std::string bgr("\xcc\x66\x33", 3);
    std::string pixels;
    if (kind == "tga") {
        for (int i = 0; i < 16; ++i)
            pixels += bgr;
        // A 12-byte header start, then width and height as 16-bit values, a depth of 24 and a zero
        // descriptor byte, then 16 pixels of 3 bytes. That is 18 + 48 = 66 bytes in all.
        return std::string("\0\0\x02\0\0\0\0\0\0\0\0\0", 12) + LittleEndian(4, 2) + LittleEndian(4, 2) + "\x18" +
               std::string(1, '\0') + pixels;
    }
    // Any kind other than "bmp8" or "bmp24" is written as 32 bits.
    const int depth = kind == "bmp8" ? 8 : kind == "bmp24" ? 24 : 32;
    std::string palette;
    // 256 palette entries of 4 bytes (1024 bytes): the first holds the colour plus a zero byte and
    // the rest are zero. Each 8-bit pixel is index 0, so every pixel reads as the colour.
    if (depth == 8)
        palette = bgr + std::string(1024 - 3, '\0');
    for (int i = 0; i < 16; ++i)
        pixels += depth == 8 ? std::string(1, '\0') : depth == 24 ? bgr : bgr + "\xff";
    // 54 is the 14-byte file header plus the 40-byte info header. For 8 bits the pixels start at
    // 54 + 1024 = 1078 and the file is 1094 bytes. For 24 bits they start at 54 and the file is 54
    // + 48 = 102 bytes.
    const uint32_t offset = 54 + uint32_t(palette.size());
    // The file size, reserved word, pixel offset, info header size, 4 x 4, one plane, depth, no
    // compression, image size, two zero resolutions, the palette count (256 only at 8 bits) and a
    // zero important-colour count, followed by the palette and the pixels.
    return "BM" + LittleEndian(offset + uint32_t(pixels.size()), 4) + LittleEndian(0, 4) + LittleEndian(offset, 4) +
           LittleEndian(40, 4) + LittleEndian(4, 4) + LittleEndian(4, 4) + LittleEndian(1, 2) +
           LittleEndian(uint32_t(depth), 2) + LittleEndian(0, 4) + LittleEndian(uint32_t(pixels.size()), 4) +
           LittleEndian(0, 4) + LittleEndian(0, 4) + LittleEndian(depth == 8 ? 256 : 0, 4) + LittleEndian(0, 4) +
           palette + pixels;
}

// Every family test runs with a scene and the font system open, and with the test functions above
// registered in the fixture's VM.
class FamilyScript : public FamilyCaseFixture {
protected:
    void SetUp() override
    {
        FamilyCaseFixture::SetUp();
        // Puts the build's data directory on the global search path, so the cases can find files
        // that were not written into the test directory.
        GlobalSearchPathList.Add(zString(TAVRIN_BUILD_DATA));
        // The font system is opened before the scene is built and closed only after it is
        // destroyed in TearDown.
        ASSERT_TRUE(zScene2D::OpenFontSystem());
        scene = std::make_unique<zScene2D>(nullptr, &master);
        // The free functions above reach the scene only through this global, which TearDown sets
        // back to null so that no later test sees a destroyed scene.
        testScene = scene.get();
        // The second argument is a Squirrel type mask: 't' for the root table the call is made on,
        // then 'i' for an integer and 'u' for a handle per argument.
        Register("TestUI", TestUI, "t");
        Register("TestNullHandle", TestNullHandle, "ti");
        Register("TestHandle", TestHandle, "ti");
        Register("TestKind", TestKind, "tu");
        Register("TestFire", TestFire, "tui");
        Register("TestCachePixel", TestCachePixel, "tuii");
        Register("TestWindowOrder", TestWindowOrder, "t");
        Register("TestChildCount", TestChildCount, "tu");
        Register("TestDirty", TestDirty, "tu");
    }
    void TearDown() override
    {
        // The scene goes before the font system closes and before the base fixture tears down the
        // VM it was created with.
        scene.reset();
        testScene = nullptr;
        zScene2D::CloseFontSystem();
        FamilyCaseFixture::TearDown();
    }

    std::unique_ptr<zScene2D> scene;
};

TEST_F(FamilyScript, Pictures)
{
    // 16 units per em and an ascender of -32768: lines of -2,097,152 pixels
    // at 1024 pixels.
    TrueTypeFontSpec negative;
    negative.unitsPerEm = 16;
    negative.ascender = -32768;
    negative.descender = 0;
    TrueTypeGlyphSpec glyph;
    glyph.codePoint = 'A';
    glyph.advance = 8;
    glyph.contours = {TrueTypeSquare(8)};
    negative.glyphs.push_back(glyph);
    // Written into the test directory so the "text_negative_line_height" case can load it under
    // the name the expected log line shows.
    dir.Write("negative_ascender.ttf", BuildTrueType(negative));
    for (const char* kind : {"bmp8", "bmp24", "bmp32", "tga"})
        dir.Write(std::string("colour_") + kind + "." + std::string(kind).substr(0, 3), ColourFile(kind));
    // Each row below names a case, its printed result and, where given, a log line that must
    // appear. "loaded_colours" expects 0x33, 0x66 and 0xcc divided by 255, that is 0.20, 0.40 and
    // 0.80.
    RunCases("picture.nut");
    CheckAll({
        {"new_is_empty", "0,0,0,0"},
        {"alloc_gives_rect", "true 0,0,8,4"},
        {"fill_then_sample", "1,0,0,1"},
        {"fill_rect_clips", "0,1,0,1 0,0,0,0 0,0,0,0"},
        {"set_pixel_clips", "1 0,0,1,1"},
        {"get_pixel_null", "0,0,0,1"},
        {"line_on_tiny_picture", "0"},
        {"line_draws", "true"},
        {"blit_whole", "1,0,0,1 0,0,0,0"},
        {"blit_rect", "0,0,0,0 1,0,0,1 0,0,0,0"},
        {"convolution_too_big", "false", "Convolution kernel too big (33x32), max 32x32."},
        {"convolution_negative", "false", "Invalid convolution kernel size (-3x-3)."},
        {"convolution_short_kernel", "true 1,0,0,1"},
        {"tga_round_trip", "true true 0,0,3,2 0,0,1,1 1,1,1,1"},
        {"tga_empty_refused", "false", "Cannot save a picture of 0x0 pixels as TGA."},
        {"colour_of_wrong_class", "error: invalid instance type"},
        {"text_render", "true"},
        {"text_heading_far_above", "66 66"},
        {"text_negative_line_height", "true 0", "Font 'negative_ascender.ttf' loaded as 'negative_ascender'."},
        {"resize", "0,0,8,2"},
        {"released_with_handle", "done", "Garbage collected: Picture."},
        {"blend_constants", "0 1 8"},
        {"loaded_colours",
         "colour_bmp8.bmp 0.20,0.40,0.80,1.00 colour_bmp24.bmp 0.20,0.40,0.80,1.00 "
         "colour_bmp32.bmp 0.20,0.40,0.80,1.00 colour_tga.tga 0.20,0.40,0.80,1.00",
         "Picture is palettized."},
    });
}

TEST_F(FamilyScript, Metafiles)
{
    // A small ZML document holding shortcut references, which the "shortcuts" case loads and
    // resolves.
    dir.Write("shortcut.zml", "<ZML=1.0>\n<L=@\"Target;\">\n<Target=<Leaf=7>>\n<N=<S=@\"Target;\">>\n");
    RunCases("metafile.nut");
    CheckAll({
        {"build_and_query", "5 2.5 text 1 1 null"},
        {"value_of_wrong_type", "null", "Cannot convert input Squirrel type to metatag value."},
        {"value_of_node", "-1", "Cannot get value from tag 'Root'. Unsupported type."},
        {"set_bool_on_string", "3 1"},
        {"null_tag", "-2 [Invalid Tag Pointer] 0"},
        {"set_null_tag", "done", "Cannot set NULL metatag value."},
        {"set_unsupported", "done", "Cannot convert input Squirrel type to metatag value."},
        {"save_and_load", "true true Root 5 null 3"},
        {"failed_load_keeps_tags", "false true 5", "Could not access file 'missing.zml'."},
        {"reload_makes_tags_stale", "true false [Invalid Tag Pointer]"},
        {"tag_outlives_document", "false [Invalid Tag Pointer] -2"},
        {"children_while_document_goes", "5 0"},
        {"child_of_integer_refused", "false", "cannot add child to tag 'I' as it is neither a pure tag or a node."},
        {"children_in_order", "A,B,C"},
        {"roots_empty_for_null", "0"},
        {"type_constants", "0 4 7"},
        {"shortcuts", "Target,Target,N S:7 7"},
        {"floats_read_back_exactly", "true true true true true true"},
        {"set_value_answers", "true false false plain", "Cannot convert input Squirrel type to metatag value."},
        {"set_value_on_node", "false 2 5", "Cannot set a value on tag 'Root': it holds children, which would be lost."},
        {"set_value_on_pure_tag", "true 7"},
        {"nul_in_added_value", "null 5", "String value holds a NUL byte, which a metafile cannot hold: refused."},
        {"nul_in_root_value", "null 1", "String value holds a NUL byte, which a metafile cannot hold: refused."},
        {"nul_in_set_value", "false text", "String value holds a NUL byte, which a metafile cannot hold: refused."},
        {"nul_in_root_name", "null 1", "Tag name holds a NUL byte, which a metafile cannot hold: refused."},
        {"nul_in_child_name", "null null 5", "Tag name holds a NUL byte, which a metafile cannot hold: refused."},
        {"nul_in_path", "null null null null", "Query path holds a NUL byte, which a metafile cannot hold: refused."},
        {"nul_in_saved_file_name", "false false", "File name holds a NUL byte, which a metafile cannot hold: refused."},
        {"nul_in_loaded_file_name", "false 0", "File name holds a NUL byte, which a metafile cannot hold: refused."},
        {"deep_chain_refused", "false Root", "tag 'A' is nested deeper than 256 levels, not written."},
        {"very_deep_chain_freed", "false false", "tag 'A' is nested deeper than 256 levels, not written."},
        {"deepest_chain_written", "257"},
    });
}

// Adds an attached virtual joystick and the input system on top of the family fixture, for the io
// and device cases.
class DeviceScript : public FamilyScript {
protected:
    void SetUp() override
    {
        FamilyScript::SetUp();
        // The input system must be up before the virtual pad is created, because the pad is
        // checked as attached right after.
        ASSERT_TRUE(InitializeDirectInput(nullptr));
        pad = std::make_unique<VirtualJoystick>("Script Pad", 6, 16, 1);
        ASSERT_TRUE(pad->IsAttached());
        // The button and axis are set before any case runs, so the device cases read them on their
        // first update.
        pad->SetButton(0, true);
        pad->SetAxis(0, 32767);
        // "empty.txt" is an empty file and "full.txt" holds one byte, for the file-existence case.
        dir.Write("empty.txt", "");
        dir.Write("full.txt", "x");
        // Each run of this file adds one to ::included, or creates it as 1, so a count of 1 after
        // two includes shows the file ran only once.
        dir.Write("inc.nut", "::included <- (\"included\" in getroottable()) ? ::included + 1 : 1;\n");
        // An unfinished function, so including it fails to compile and produces the "failed to
        // include" log line.
        dir.Write("broken.nut", "function (\n");
    }
    void TearDown() override
    {
        // The pad is released before the input system shuts down, the reverse of the order in
        // SetUp.
        pad.reset();
        ShutdownDirectInput();
        FamilyScript::TearDown();
    }
    std::unique_ptr<VirtualJoystick> pad;
};

TEST_F(DeviceScript, FilesIncludesAndDevices)
{
    RunCases("io.nut");
    CheckAll({
        {"file_exists", "false true false"},
        {"include_runs_once", "1 1"},
        {"include_syntax_error", "done", "failed to include 'broken.nut' in VM."},
        {"mouse_and_keyboard_names", "null null None"},
        {"delete_mouse_ignored", "true true", "The program-wide mouse and keyboard devices are not deleted."},
        {"controller_calls_on_keyboard", "false 0"},
        {"device_list", "1 Script Pad 0", "Starting input device enumeration."},
        {"device_by_name", "Script Pad true null", "Starting input device enumeration."},
        {"device_by_index", "true false false", "Starting input device enumeration."},
        {"peek_and_pool", "128 128 128 0", "Starting input device enumeration."},
        {"seek", "true false", "Starting input device enumeration."},
        {"axis_value", "65535", "Starting input device enumeration."},
        {"delete_controller", "false false", "Starting input device enumeration."},
        {"key_constants", "0 38 44 54 20 21 28"},
    });
}

TEST_F(FamilyScript, WindowSystemAndWindows)
{
    RunCases("ui.nut");
    CheckAll({
        {"add_window", "Window 0,0,100,50 10,20,-1 true"},
        {"add_window_on_empty_ui", "false false"},
        {"title", "Settings NoTitle"},
        {"screen_rect_ignores_parent", "5,6,45,36"},
        {"empty_window_defaults", "0 -1,-1,-1,-1 -1,-1,-1 0 false false"},
        {"style_bits", "514 512 0"},
        {"opacity_clamped", "1 0"},
        {"centre", "350,275,-1"},
        {"parent_cycle_refused", "false true"},
        {"order_and_self_moves", "101,102,103 102,103,101 102,103,101 101,102,103 101,102,103 102,101,103"},
        {"event_out_of_range", "false false", "Event 15 is not an event number (0 to 14)."},
        {"handler_kept_and_released", "true true captured false"},
        {"handler_released_with_window", "true false false"},
        {"context_kept", "ctx:0"},
        {"command_list", "false true true"},
        {"delete_window", "true false"},
        {"script_instance", "null"},
        {"fonts", "true true"},
        {"font_same_path_twice", "true true false", "Font 'ui/../default.ttf' loaded as 'default'."},
        {"font_same_name_by_another_path", "true true", "Font 'default.ttf' loaded as 'default'."},
        {"font_path_that_is_a_font_name", "false"},
        {"too_few_arguments", "error: wrong number of parameters"},
        {"integer_where_float_expected", "error: parameter 3 has an invalid type 'integer' ; expected: 'float'"},
        {"constants", "0 0 14 512 5"},
    });
}

TEST_F(FamilyScript, Widgets)
{
    RunCases("widget.nut");
    CheckAll({
        {"tree_and_kinds", "18 13 18 1 true"},
        {"cast_checks_type", "false", "is not a Check Widget"},
        {"second_parent_moves", "0 1 false"},
        {"loop_refused", "false", "would hold its own sizer"},
        {"embedded_label_refused", "false 0", "is part of another widget"},
        {"root_moved_to_sizer", "false 1"},
        {"container_position", "17 4,4,20,10 34,44,50,50"},
        {"container_unknown_widget", "done", "Widget not found in container."},
        {"canvas_into_cache", "true 0xffff0000 0x0"},
        {"hidden_and_align", "true false"},
        {"text_rect", "true"},
        {"text_rect_saturates", "2147483648 2147483648 0"},
        {"text_parameters", "done", "unknown text attribute 'bogus'."},
        {"empty_parameters_keep_clean", "true false true"},
        {"sizer_border", "30,14,34,18 35,14,39,18"},
        {"text_parameters_bad_align", "done", "unknown text alignment command 'middle'."},
        {"check_state", "true false 18"},
        {"canvas_reallocated_by_script", "30,14,34,18 0xffff0000"},
        {"widget_event_out_of_range", "done", "Event 99 is not an event number (0 to 14)."},
        {"screen_position_null", "0,0,0"},
    });
}

// A handle of the wrong kind: the call stack names the kinds, the VM is
// suspended and the rest of the script does not run.
struct zWrongKindCase {
    // Also the generated test's name, so it must be unique and made only of letters, digits and
    // underscores.
    const char* name;
    // A single expression; it is spliced into the script with a semicolon added after it.
    const char* code;
    // The log line expected exactly once.
    const char* message;
};

// Lets googletest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const zWrongKindCase& c, std::ostream* out)
{
    *out << c.name;
}

class WrongKind : public FamilyScript, public ::testing::WithParamInterface<zWrongKindCase> {};

TEST_P(WrongKind, SuspendsTheVM)
{
    const zWrongKindCase& c = GetParam();
    // Each case may use a Rect class and a ui handle to the scene. The trailing print shows, by
    // its absence from the log, that the script stopped at the faulty call.
    const std::string source = std::string("class Rect { sx = 0; sy = 0; ex = 0; ey = 0; }\n") +
                               "local ui = TestUI();\n" + c.code + ";\nprint(\"after\");\n";
    Load(std::string(c.name) + ".nut", source);
    EXPECT_EQ(SQ_VMSTATE_SUSPENDED, sq_getvmstate(v));
    EXPECT_EQ(0u, Count("[S] after"));
    // On failure the whole log is printed to show which message appeared instead.
    EXPECT_EQ(1u, Count(c.message)) << Text();
}

// Each message gives the expected kind, then the kind actually passed. For "any_widget" a window
// reaches the generic widget lookup, which answers with an unknown-sub-class line rather than a
// kind pair.
const zWrongKindCase kWrongKinds[] = {
    {"picture", "PictureFill(TestHandle(EngineTypeWindow), Vector(1, 1, 1, 1))", "Expected 'Picture' (21), got 'Window' (12)."},
    {"picture_blit_destination", "PictureBlit(PictureNew(), TestHandle(EngineTypeTexture), 0)", "Expected 'Picture' (21), got 'Texture' (31)."},
    {"metatag", "MetatagGetName(MetafileNew())", "Expected 'Metatag' (37), got 'Metafile' (36)."},
    {"metafile", "MetafileSave(TestHandle(EngineTypeMetatag), \"x.zml\")", "Expected 'Metafile' (36), got 'Metatag' (37)."},
    {"device", "DeviceUpdate(PictureNew())", "Expected 'HID' (39), got 'Picture' (21)."},
    {"window_system", "UIAddWindow(TestHandle(EngineTypeWindow), 1, 0.0, 0.0, 10.0, 10.0)", "Expected 'Window System' (11), got 'Window' (12)."},
    {"window", "WindowShow(ui, true)", "Expected 'Window' (12), got 'Window System' (11)."},
    {"any_widget", "WidgetSetHidden(UIAddWindow(ui, 1, 0.0, 0.0, 10.0, 10.0), true)", "GetWidget unknown widget sub-class."},
    {"sizer", "SizerAddWidget(UIAddSpacerWidget(ui, 1), UIAddSpacerWidget(ui, 2))", "Expected 'Base Sizer' (14), got 'Spacer Widget' (16)."},
    {"text", "TextSetText(UIAddSpacerWidget(ui, 1), \"x\")", "Expected 'Text Widget' (18), got 'Spacer Widget' (16)."},
    {"cast_source", "WidgetToText(UIAddSpacerWidget(ui, 1))", "Expected 'Widget' (13), got 'Spacer Widget' (16)."},
};

// The generator names each instance after its case, such as
// Families/WrongKind.SuspendsTheVM/picture.
INSTANTIATE_TEST_SUITE_P(Families, WrongKind, ::testing::ValuesIn(kWrongKinds),
                         [](const ::testing::TestParamInfo<zWrongKindCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FamilyScript, RegistrationPutsTheMouseInAbsoluteMode)
{
    // Switched off first, so a true reading afterwards can only come from registering the
    // bindings.
    GlobalMouseDevice.SetAbsoluteMode(false);
    SqRegisterBindings(v);
    EXPECT_TRUE(GlobalMouseDevice.IsAbsoluteMode());
}

TEST_F(FamilyScript, EmptyWidgetHandleSuspendsWithoutUnknownKindLine)
{
    // An empty widget handle must also stop the run, but it must not log the unknown-sub-class
    // line that a wrong kind gives (see "any_widget" above).
    Load("empty_widget.nut", "WidgetSetHidden(TestNullHandle(EngineTypeWidget), true);\nprint(\"after\");\n");
    EXPECT_EQ(SQ_VMSTATE_SUSPENDED, sq_getvmstate(v));
    EXPECT_EQ(0u, Count("[S] after"));
    EXPECT_EQ(0u, Count("unknown widget sub-class.")) << Text();
}

} // namespace
