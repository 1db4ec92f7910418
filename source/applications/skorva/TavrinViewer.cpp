/*
 * Runs the stand-alone viewer. ParseCommandLine and LoadConfiguration fill the viewer's fields,
 * and Setup then builds everything in a fixed order: renderer and mixer by their ids, renderer
 * settings, file system, search paths, project and scripts, video and audio output, then input
 * along with the scene or project. Setup stops at the first step that fails. A loader hook records
 * missing resources in a process-wide flag and a deduplicated name list, which
 * MissingResourceSummary turns into one line. Subclasses can extend the command line through
 * ParseExtraParameter and PrintUsageHook, whose defaults accept nothing and print nothing.
 */
#include "applications/skorva/TavrinViewer.h"

#include "bfgt/picture/zPictureIO.h"
#include "core/camera/zCamera.h"
#include "core/render/zRenderer.h"
#include "core/render/zRendererSettings.h"
#include "core/sound/zMixer.h"
#include "al/zALMixer.h"
#include "framework/data_structure/zProperty.h"
#include "framework/filesystem/zIOBaseFS.h"
#include "framework/filesystem/zStream.h"
#include "framework/metafile/zMetaParser.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/device/zInputDeviceInfo.h"
#include "framework/system/zLogStream.h"
#include "gl3/system/zGL3Renderer.h"
#include "manager/item/zMItem.h"
#include "manager/item/zMKinds.h"
#include "manager/motion/zChannel.h"
#include "manager/motion/zMotion.h"
#include "manager/motion/zMotionPlayer.h"
#include "manager/scene/zScene.h"
#include "manager_binding/SqBinding.h"
#include "platform/PlatformFile.h"
#include "smix/zSMixMixer.h"
#include "ui/zScene2D.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

// Set to 1 by OnResourceMissing on every call, repeated names included, and back to 0 by Init.
uint8_t ResourceMissingFlag = 0;

namespace {

// Every missing resource has an entry in its cache, so the names kept here
// grow no faster than the caches.
struct MissingResources {
    // At most this many names are spelled out in the summary; the rest are only counted.
    static constexpr size_t NamesShown = 3;
    // The first distinct names, in the order they were reported.
    std::vector<std::string> shown;
    // Every distinct name, used for deduplication and for the total.
    std::unordered_set<std::string> names;
};

MissingResources& Missing()
{
    // A function-local static, built on first use and shared by the hook, the summary and Init.
    static MissingResources missing;
    return missing;
}

} // namespace

void OnResourceMissing(zString& path)
{
    // Set before the try, so the flag holds even when recording the name runs out of memory.
    ResourceMissingFlag = 1;
    // Called from inside the loaders: nothing may escape.
    try {
        // A path with no text is recorded as the empty name.
        const std::string name = path.Get() != nullptr ? path.Get() : "";
        MissingResources& missing = Missing();
        // insert reports whether the name is new. Only a new name can take one of the shown
        // places, so no name is listed twice.
        if (missing.names.insert(name).second && missing.shown.size() < MissingResources::NamesShown)
            missing.shown.push_back(name);
    } catch (const std::bad_alloc&) {
    }
}

std::string MissingResourceSummary()
{
    const MissingResources& missing = Missing();
    std::string summary;
    // Example: names a, b, c, d, e reported in that order give 'a', 'b', 'c' and 2 more (5 in
    // all). Exactly a, b, c give 'a', 'b' and 'c'. No names give an empty string.
    for (size_t i = 0; i < missing.shown.size(); ++i) {
        // " and " goes before the last shown name only when no unlisted names follow; otherwise it
        // goes before the count.
        const bool last = i + 1 == missing.shown.size() && missing.names.size() == missing.shown.size();
        summary += i == 0 ? "" : last ? " and " : ", ";
        summary += "'" + missing.shown[i] + "'";
    }
    if (missing.names.size() > missing.shown.size())
        summary += " and " + std::to_string(missing.names.size() - missing.shown.size()) + " more (" +
                   std::to_string(missing.names.size()) + " in all)";
    return summary;
}

namespace {

void Line(const char* text)
{
    *GlobalLogStream << text << "\n";
}

bool Equals(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

} // namespace

TavrinViewer::TavrinViewer() : project(&core, SqRegisterBindings)
{
    // The lambda captures nothing, so it converts to a plain function pointer. It reaches the
    // viewer through the void pointer passed along with it.
    project.GetMaster().SetStoppedCallback([](void* viewer) { static_cast<TavrinViewer*>(viewer)->ReportStoppedScripts(); },
                                           this);
}

void TavrinViewer::Init()
{
    // Clears any earlier reports before the hook is installed, so the flag and the summary cover
    // only what follows.
    ResourceMissingFlag = 0;
    Missing() = MissingResources();
    missingReported = false;
    SetResourceMissingHook(OnResourceMissing);
    PrintBanner();
    RegisterPictureCodecs(false);
}

void TavrinViewer::PrintBanner()
{
    Line("Tavrin stand-alone executable.");
    *GlobalLogStream << "Version: " << GetVersionString() << "\n";
    DumpMemoryLayout(true);
    Line("Scene memory layout:");
    Line("");
    // The sizes are fixed at compile time and printed one per line.
    const struct {
        const char* name;
        unsigned size;
    } types[] = {
        {"zScene", unsigned(sizeof(zScene))},
        {"zMItem", unsigned(sizeof(zMItem))},
        {"zChannel", unsigned(sizeof(zChannel))},
        {"zMotion", unsigned(sizeof(zMotion))},
        {"zMotionPlayer", unsigned(sizeof(zMotionPlayer))},
        {"zMObject", unsigned(sizeof(zMObject))},
        {"zMCamera", unsigned(sizeof(zMCamera))},
        {"zMLight", unsigned(sizeof(zMLight))},
    };
    for (const auto& type : types)
        *GlobalLogStream << "    sizeof(" << type.name << ") = " << type.size << "\n";
    Line("");
}

bool TavrinViewer::LoadConfiguration(const char* path)
{
    // Parsed into a local first and swapped in only on success, so a failed load leaves the
    // previous configuration and fields as they were.
    zMetaFile loaded;
    if (path == nullptr || !zMetaParser::Load(path, &loaded))
        return false;
    configuration.Swap(loaded);
    // Each tag overrides its field only when it is present with the expected type; otherwise the
    // field keeps its current value.
    if (const zMetaTag* tag = configuration.GetTypedTag("Fullscreen", zMetaTag::TypeInteger))
        fullScreen = tag->GetInteger() != 0;
    if (const zMetaTag* tag = configuration.GetTypedTag("Width", zMetaTag::TypeInteger))
        width = tag->GetInteger();
    if (const zMetaTag* tag = configuration.GetTypedTag("Height", zMetaTag::TypeInteger))
        height = tag->GetInteger();
    if (const zMetaTag* tag = configuration.GetTypedTag("AspectRatio", zMetaTag::TypeFloat))
        aspectRatio = tag->GetFloat();
    // Published even when no AspectRatio tag was found, as whatever value the field already held.
    GlobalAspectRatio = aspectRatio;
    return true;
}

void TavrinViewer::PrintUsage()
{
    static const char* const lines[] = {
        "Usage: tavrin input(.zms|.zgp) <-P> <-f|-A> <-S>",
        "",
        "Basic usage:",
        "",
        "-P: Execute a project file (default: scene file).",
        "",
        "Data source (default: -f ./):",
        "",
        "-f <base path>     : Input data from the file system.",
        "-A <archive path>  : Input data from an archive.",
        "",
        "Resource path:",
        "",
        "-S <search path>   : Additional search path.",
        "",
        "Data output (default: -r gl2 -m al):",
        "",
        "-r <ID>            : Output 3d renderer ('tavrin dummy -r list' for valid IDs).",
        "-m <ID>            : Output audio mixer ('tavrin dummy -m list' for valid IDs).",
        "",
        "Script interface:",
        "",
        "-I <include>       : Include a script.",
        "-Ds <var> <string> : Define and initialize a variable.",
        "-Di <var> <int>    : Define and initialize a variable.",
        "-Df <var> <float>  : Define and initialize a variable.",
        "",
        "Program flags:",
        "",
        "-ignore_esc        : Do not exit on escape pressed.",
        "-ignore_missing    : Do not exit on missing resource.",
        "-safe_mode         : Enable renderer/mixer safe-mode.",
        "-fallback_disk_fs  : Fall back to the disk file system.",
        "-log_level <mask>  : Set the engine log level mask (eg. -log_level !S*).",
        "                     n: None",
        "                     s: Standard",
        "                     H: Header",
        "                     *: Warning",
        "                     !: Error",
        "                     S: Script",
        "                     a: All (default)",
        "",
    };
    for (const char* text : lines)
        Line(text);
    // Runs after the built-in lines, so a subclass can list its own options.
    PrintUsageHook();
}

// Default hooks: no extra usage lines and no extra parameters, so with these any unknown option
// ends parsing with an error.
void TavrinViewer::PrintUsageHook() {}

bool TavrinViewer::ParseExtraParameter(int, char**, int)
{
    return false;
}

bool TavrinViewer::ParseCommandLine(int argc, char** argv)
{
    // Asking for help is not naming a scene: the usage, before anything starts.
    const auto isHelp = [](const char* argument) { return Equals(argument, "-h") || Equals(argument, "--help"); };
    // argv[1] is always the input file; options are read only from argv[2] on.
    if (argc < 2 || isHelp(argv[1])) {
        PrintUsage();
        return false;
    }
    inputFile.Assign(argv[1]);

    const auto reject = [](const char* message) {
        LogError("TavrinViewer::ParseCommandLine") << message << "\n";
        return false;
    };
    // A define: name and value follow the option.
    const auto define = [&](int& i, zProperty::Type type, const char* incomplete) {
        // Needs two more arguments. Example: with argc 5 and -Di at index 2, the name is argv[3]
        // and the value argv[4]. i becomes 4, and the loop's increment then moves past the value.
        if (i + 2 >= argc)
            return reject(incomplete);
        const char* name = argv[i + 1];
        const char* value = argv[i + 2];
        zProperty* property = nullptr;
        // atoi and atof give 0 for text that is not a number, so a bad value still defines the
        // variable.
        if (type == zProperty::String)
            property = new (std::nothrow) zProperty(name, value);
        else if (type == zProperty::Integer)
            property = new (std::nothrow) zProperty(name, int32_t(std::atoi(value)));
        else
            property = new (std::nothrow) zProperty(name, float(std::atof(value)));
        if (property == nullptr || defines.Add(property) == nullptr) {
            // Deleting a null pointer does nothing, so this covers both a failed allocation and a
            // refused Add.
            delete property;
            return reject("Failed to allocate define structure.");
        }
        i += 2;
        return true;
    };

    for (int i = 2; i < argc; ++i) {
        const char* argument = argv[i];
        // Options that take a value check hasValue, then consume the value by advancing i.
        const bool hasValue = i + 1 < argc;
        if (argument[0] != '\0' && Equals(argument, "-P")) {
            projectMode = 1;
        } else if (argument[0] != '\0' && Equals(argument, "-log_level")) {
            if (!hasValue)
                return reject("-log_level: Missing mask.");
            GlobalLog.VerbosityMask = zLogStream::MaskFromLetters(argv[++i]);
        } else if (Equals(argument, "-ignore_esc")) {
            ignoreEscape = true;
        } else if (Equals(argument, "-ignore_missing")) {
            ignoreMissing = true;
        } else if (Equals(argument, "-fallback_disk_fs")) {
            fallbackDiskFS = true;
        } else if (Equals(argument, "-safe_mode")) {
            safeMode = true;
        } else if (Equals(argument, "-f")) {
            if (!hasValue)
                return reject("-f: Missing root path.");
            dataPath.Assign(argv[++i]);
        } else if (Equals(argument, "-A")) {
            if (!hasValue)
                return reject("-A: Missing archive path.");
            dataPath.Assign(argv[++i]);
            archiveMode = 1;
        } else if (Equals(argument, "-r")) {
            if (!hasValue)
                return reject("-r: Missing renderer id.");
            rendererId.Assign(argv[++i]);
        } else if (Equals(argument, "-m")) {
            if (!hasValue)
                return reject("-m: Missing mixer id.");
            mixerId.Assign(argv[++i]);
            // The file mixer is the only id that takes a second value, its output path, which is
            // then required.
            if (Equals(argv[i], "file")) {
                if (i + 1 >= argc)
                    return reject("-m: Missing mixer output file.");
                mixerOutputFile.Assign(argv[++i]);
            }
        } else if (Equals(argument, "-S")) {
            if (!hasValue)
                return reject("-S: Missing search path.");
            if (searchPaths.Add(zString(argv[++i])) == nullptr)
                return reject("Failed to allocate search path structure.");
        } else if (Equals(argument, "-I")) {
            if (!hasValue)
                return reject("-I: Missing include path.");
            if (includes.Add(zString(argv[++i])) == nullptr)
                return reject("Failed to allocate include structure.");
        } else if (Equals(argument, "-Ds")) {
            if (!define(i, zProperty::String, "-Ds: Incomplete key-value pair. (eg. -Ds my_var \"String Value\")"))
                return false;
        } else if (Equals(argument, "-Di")) {
            if (!define(i, zProperty::Integer, "-Di: Incomplete key-value pair. (eg. -Di my_var 5)"))
                return false;
        } else if (Equals(argument, "-Df")) {
            if (!define(i, zProperty::Float, "-Df: Incomplete key-value pair. (eg. -Df my_var 5.5)"))
                return false;
        } else if (isHelp(argument)) {
            PrintUsage();
            return false;
        } else if (!ParseExtraParameter(argc, argv, i)) {
            LogError("TavrinViewer::ParseCommandLine") << "Unknown command line parameter '" << argument << "'\n";
            return false;
        }
    }
    return true;
}

bool TavrinViewer::Setup()
{
    // Returns false at the first step that fails and leaves the later steps undone. The renderer
    // must exist before its settings are applied.
    if (!CreateRenderer())
        return false;
    if (!CreateMixer())
        return false;
    if (!ApplyRendererSettings())
        return false;
    if (!SetupEnvironment())
        return false;
    if (!core.renderer->OpenVideo(width, height, 32, fullScreen)) {
        LogError("TavrinViewer::Setup") << "Failed to open the video output of renderer '"
                                        << (rendererId.Get() != nullptr ? rendererId.Get() : "") << "'.\n";
        return false;
    }
    if (!core.mixer->OpenAudio()) {
        const char* id = mixerId.Get() != nullptr ? mixerId.Get() : "";
        // The mixers that play through a device fail where there is none
        // (a server, a container): say how to run anyway.
        const bool device = Equals(id, "al") || Equals(id, "soft");
        LogError("TavrinViewer::Setup") << "Failed to open the audio output of mixer '" << id << "'"
                                        << (device ? ": no audio device can be opened; '-m none' runs without "
                                                     "sound, '-m file out.wav' writes the sound to a file"
                                                   : "")
                                        << ".\n";
        return false;
    }
    // Input is set up with the window handle read from the renderer after its video output has
    // opened.
    InitializeDirectInput(static_cast<PlatformWindow*>(core.renderer->GetWindowHandle()));
    if (!SetupInput())
        return false;
    // The start succeeded: the capture replaces an earlier take now, even if
    // a stop request ends the run before its first frame.
    if (fileMixer != nullptr)
        fileMixer->BeginCapture();
    return true;
}

bool TavrinViewer::CreateRenderer()
{
    const char* id = rendererId.Get() != nullptr ? rendererId.Get() : "";
    // "none" succeeds without creating a renderer.
    if (Equals(id, "none"))
        return true;
    // Listing is not a run: the ids are printed, and false stops setup.
    if (Equals(id, "list")) {
        Line("Available renderer ID:");
        Line("");
        Line("'none'\t\t\t\t: No video output.");
        Line("'gl2'\t\t\t\t: OpenGL 2.0 based hardware renderer.");
        Line("");
        return false;
    }
    if (Equals(id, "gl2")) {
        auto* created = new (std::nothrow) zGL3Renderer(&core, true);
        if (created == nullptr) {
            LogError("TavrinViewer::CreateRenderer") << "Failed to create the OpenGL renderer.\n";
            return false;
        }
        renderer = created;
        // Presets; the configuration's renderer settings then set or clear each.
        renderer->effectFlags |= zRendererEffect::ShadowMapping | zRendererEffect::Bloom |
                                 zRendererEffect::DepthOfField | zRendererEffect::LinearShadow |
                                 zRendererEffect::FramebufferAsTexture;
        // Ambient occlusion is the one effect preset to off; true-colour textures are forced on
        // and video-RAM optimisation is turned off.
        renderer->effectFlags &= ~zRendererEffect::AmbientOcclusion;
        renderer->optionFlags |= zRendererOption::TextureForceTrueColor;
        renderer->optionFlags &= ~zRendererOption::OptimizeVideoRam;
        // Set here as a preset, and set again in ApplyRendererSettings.
        if (safeMode)
            renderer->optionFlags |= zRendererOption::DisableShader;
        return true;
    }
    LogError("TavrinViewer::CreateRenderer") << "Unknown renderer ID '" << id << "' ('-r list' for the valid IDs).\n";
    return false;
}

bool TavrinViewer::CreateMixer()
{
    const char* id = mixerId.Get() != nullptr ? mixerId.Get() : "";
    // "none" succeeds without creating a mixer, as does "none" for the renderer.
    if (Equals(id, "none"))
        return true;
    if (Equals(id, "list")) {
        Line("Available mixer ID:");
        Line("");
        Line("'none'\t\t\t\t: No sound output.");
        Line("'al'\t\t\t\t: OpenAL based hardware mixer.");
        Line("'soft'\t\t\t\t: Platform independent software mixer.");
        Line("'file' <output.wav>\t: Software mixer with output to file.");
        Line("");
        return false;
    }
    if (Equals(id, "al")) {
        mixer = new (std::nothrow) zALMixer(&core, true);
        return mixer != nullptr;
    }
    if (Equals(id, "soft") || Equals(id, "file")) {
        auto* created = new (std::nothrow) zSMixMixer(&core, true);
        if (created == nullptr)
            return false;
        mixer = created;
        // A soft or file mixer is also kept as softMixer. Only the file id sets fileMixer, whose
        // capture Setup begins at its end.
        softMixer = created;
        if (!Equals(id, "file"))
            return true;
        fileMixer = created;
        // A file mixer without its file would play through the audio device
        // instead and write nothing: the run the user asked for cannot happen.
        const char* path = mixerOutputFile.Get() != nullptr ? mixerOutputFile.Get() : "";
        if (!created->OpenWaveFile(path)) {
            LogError("TavrinViewer::CreateMixer") << "Cannot open the mixer output file '" << path << "'.\n";
            return false;
        }
        return true;
    }
    LogError("TavrinViewer::CreateMixer") << "Unknown mixer ID '" << id << "' ('-m list' for the valid IDs).\n";
    return false;
}

bool TavrinViewer::ApplyRendererSettings()
{
    if (!core.LoadRendererSettings(nullptr, &configuration))
        return false;
    // After the settings, which clear every flag the configuration does not name.
    if (safeMode && renderer != nullptr)
        renderer->optionFlags |= zRendererOption::DisableShader;
    return true;
}

bool TavrinViewer::SetupEnvironment()
{
    // Disk mode makes the data path the first search path; archive mode mounts the archive as the
    // current file system instead.
    if (archiveMode == 0) {
        GlobalSearchPathList.Add(dataPath);
    } else {
        // Verbose: the directory scan lists every entry as it is found.
        if (!archiveFS.Connect(dataPath.Get(), false, false, nullptr, true))
            return false;
        // The file system in use before the archive is remembered, and with -fallback_disk_fs it
        // is queued as a fallback behind the archive.
        previousFS = zStream::GetCurrentFS();
        zStream::SetCurrentFS(&archiveFS);
        archiveMounted = true;
        if (fallbackDiskFS)
            zStream::QueueFallbackFS(previousFS);
    }
    // -S paths follow the data path, in command-line order.
    for (const ztLinkedList<zString>::Node* node = searchPaths.GetFirst(); node != nullptr; node = node->next)
        GlobalSearchPathList.Add(node->value);
    // The engine's own files come last, so that a scene's folder or a "-S"
    // path can replace any of them.
    const zString engineData = TavrinDataDirectory();
    if (!engineData.IsEmpty())
        GlobalSearchPathList.Add(engineData);

    // Only project mode loads a project file; Open runs in both modes, with the mode as its flag.
    if (projectMode != 0 && !project.LoadFromFile(inputFile.Get()))
        return false;
    if (!project.Open(projectMode != 0))
        return false;

    zScriptMaster& master = project.GetMaster();
    // The engine's script library goes first, then each -I include in command-line order. Defines
    // are set only after every script has been added.
    master.AddScript("scriptlib/zad.nut");
    for (const ztLinkedList<zString>::Node* node = includes.GetFirst(); node != nullptr; node = node->next)
        master.AddScript(node->value.Get() != nullptr ? node->value.Get() : "");
    for (const ztLinkedList<zProperty*>::Node* node = defines.GetFirst(); node != nullptr; node = node->next)
        master.SetGlobalFromProperty(*node->value);
    return true;
}

zString TavrinDataDirectory()
{
    std::string executable;
    // With no executable folder the result is empty, and SetupEnvironment then adds no engine
    // path.
    if (!PlatformExecutableDirectory(executable))
        return zString();
    // Relative to the executable's folder, as the build lays them out.
    for (const char* relative : {TAVRIN_DATA_FROM_BIN_INSTALLED, TAVRIN_DATA_FROM_BIN_BUILD}) {
        std::string real;
        // The installed layout is tried before the build layout, and the first folder that
        // resolves wins. Neither resolving gives an empty result.
        if (PlatformRealDirectory((executable + relative).c_str(), real))
            return zString(real.c_str());
    }
    return zString();
}

bool TavrinViewer::SetupInput()
{
    // The font system is opened in both modes, before the project or scene is set up.
    zScene2D::OpenFontSystem();
    // A project sets itself up; otherwise a single scene is built from the input file.
    if (projectMode != 0)
        return project.Setup();

    scene = new (std::nothrow) zScene(&core, &project.GetMaster());
    if (scene == nullptr) {
        LogError("TavrinViewer::SetupInput") << "Failed to create scene object.\n";
        return false;
    }
    if (!scene->LoadFromFile(inputFile.Get()))
        return false;
    // Resources are set up after the scene file loads and before the scene's own Setup and Reset.
    core.SetupResources();
    scene->RegisterAsPropertyCallback(core.renderer);
    scene->RegisterScriptGlobals();
    scene->Setup(true, 1024);
    scene->Reset();
    return true;
}
