// Set-up after the context exists: extensions, the deferred framebuffer,
// shader programs, and the release of every GL object at close.

#include "core/resource/zTexture.h"
#include "core/zad/Tavrin.h"
#include "framework/system/zLogStream.h"
#include "gl3/common/zGL3Rules.h"
#include "gl3/system/zGL3Renderer.h"
#include "platform/PlatformVideo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// A null from glGetString, as happens without a context, becomes an empty string so the log stream
// is never handed a null pointer.
const char* GLString(GLenum name)
{
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return s != nullptr ? s : "";
}

// The words of an error GL names, or null.
const char* GLErrorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM: return "GL invalid enumeration";
    case GL_INVALID_VALUE: return "GL invalid value";
    case GL_INVALID_OPERATION: return "GL invalid operation";
    case GL_STACK_OVERFLOW: return "GL stack overflow";
    case GL_STACK_UNDERFLOW: return "GL stack underflow";
    case GL_OUT_OF_MEMORY: return "GL out of memory";
    case GL_INVALID_FRAMEBUFFER_OPERATION_EXT: return "GL invalid framebuffer operation";
    default: return nullptr;
    }
}

} // namespace

// Brings up the renderer on a context that already exists or is created here, and returns false
// only when there is no context or the extensions fail to load; both cases close video first. A
// missing shader library, missing core shaders or an incomplete deferred framebuffer do not fail
// the call: each one switches on OptionDisableShader, so the fixed-function frame is used. The
// order matters: the extensions come before any function pointer is used, the shaders before the
// deferred buffers, and videoClosed is cleared only once every GL object exists.
bool zGL3Renderer::SetupOpenGL(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t mode)
{
    sixteenBitDepth = 0;
    const char* check = std::getenv("TAVRIN_GL_CHECK");
    // Checking is on for any non-empty value other than exactly "0": "1" or "00" turn it on, while
    // an unset variable, "" or "0" leave it off.
    glErrorCheck = check != nullptr && check[0] != '\0' && std::strcmp(check, "0") != 0 ? 1 : 0;
    LogHeading("zGL3Renderer::SetupOpenGL") << "Starting OpenGL 3 renderer...\n";
    if ((optionFlags & OptionAntialiasing) != 0)
        *GlobalLogStream << "Using 4x supersampling.\n";
    else
        *GlobalLogStream << "No supersampling.\n";
    if ((optionFlags & OptionUseFloatTarget) != 0) {
        *GlobalLogStream << "Full HDR support.\n";
    } else {
        LogWarning("zGL3Renderer::SetupOpenGL") << "No HDR support.\n";
        // Without float targets the exposure effect is removed from effectFlags, so later frames
        // never try to use it.
        effectFlags &= ~uint32_t(EffectExposure);
    }
    // ModeCustom uses the caller's window and context, so no context is created and the output
    // size is taken as given.
    if (mode != ModeCustom && !SetupContext(width, height, bitsPerPixel, mode))
        return false;
    if (mode == ModeCustom) {
        outputWidth = float(width);
        outputHeight = float(height);
    }
    // Every step below talks to GL: without a current context there is no
    // driver to ask (a caller's window without its context, or a lost one).
    if (!PlatformHasCurrentGLContext()) {
        LogError("zGL3Renderer::SetupOpenGL") << "No current GL context: the rendering context was lost or never "
                                                 "made current.\n";
        CloseVideo();
        return false;
    }
    if (!LoadOpenGLExtensions()) {
        CloseVideo();
        return false;
    }
    // Without its programs the deferred frame cannot draw; the fixed-function
    // frame still can, so a missing library is not the end of the run.
    if ((optionFlags & OptionDisableShader) == 0 && !LoadShaderLibrary("default_shaders.zml", "GLSL_Deferred;")) {
        LogWarning("zGL3Renderer::SetupOpenGL")
            << "Cannot load the shader library 'default_shaders.zml', defaulting to fixed-function pipeline.\n";
        optionFlags |= OptionDisableShader;
    }
    // videoOpen is set here, before the remaining steps; ReportPassErrors and ResizeOutput check
    // it.
    videoOpen = 1;
    *GlobalLogStream << "Vendor: " << GLString(GL_VENDOR) << "\n";
    *GlobalLogStream << "Renderer: " << GLString(GL_RENDERER) << "\n";
    *GlobalLogStream << "Version: " << GLString(GL_VERSION) << "\n";
    *GlobalLogStream << "\n";
    // Sizes before the first frame: the viewport covers the output.
    framebufferWidth = float(width);
    framebufferHeight = float(height);
    SetViewport(0, 0, width, height);
    SetDefaultState();
    if (glGenQueries_ != nullptr)
        glGenQueries_(1, &occlusionQuery);
    // Render targets draw through the output framebuffer in both frames.
    if (glGenFramebuffers_ != nullptr)
        glGenFramebuffers_(1, &outputFramebuffer);
    // Once SetupCoreShader fails, every shader and pass program is freed, so nothing built for the
    // deferred frame outlives the switch to fixed function.
    if ((optionFlags & OptionDisableShader) == 0) {
        if (!SetupCoreShader()) {
            LogWarning("zGL3Renderer::SetupOpenGL") << "Defaulting to fixed-function pipeline.\n";
            FreeAllShaders();
            ClearPassPrograms();
            optionFlags |= OptionDisableShader;
        }
    }
    if ((optionFlags & OptionDisableShader) == 0) {
        // These names are generated only while shaders are still enabled; SetupDeferredFramebuffer
        // can still switch shaders off, and then the shadow and velocity maps below are never
        // made.
        glGenFramebuffers_(1, &deferredFramebuffer);
        glGenFramebuffers_(1, &velocityFramebuffer);
        if (SetupDeferredFramebuffer(width, height)) {
            SetupShadowMaps();
            velocityMap = NewRenderTexture("velocity_map", 1024, 1024, 2, false);
            if (velocityMap != nullptr && velocityMap->rendererData != nullptr) {
                glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(velocityMap->rendererData)->name);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            }
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    // Every GL call from here on is valid: the closed marker goes first.
    videoClosed = 0;
    SetRenderTarget(nullptr);
    glReadBuffer(GL_BACK);
    // The clamp probe needs the deferred framebuffer and attrMaps[0]; in fixed-function mode it
    // returns after logging its heading.
    CheckglClear();
    cullingTimer.Reset();
    renderTimer.Reset();
    if ((optionFlags & OptionDisableMRT) != 0)
        LogWarning("zGL3Renderer::SetupOpenGL") << "MRT support is disabled.\n";
    return true;
}

// Succeeds only if every name in the list is already in the shader list, meaning all of them were
// loaded from the library; on success it also loads the noise texture and sets it to repeat in
// both directions.
bool zGL3Renderer::SetupCoreShader()
{
    static const char* const required[] = {
        "core::fog",         "core::ambient",          "core::pointlight",           "core::pointlight_specular",
        "core::ssao",        "core::spotlight",        "core::spotlight_specular",   "core::projective_spotlight",
        "core::projective_spotlight_shadow",
    };
    for (const char* name : required) {
        if (shaders.Find(name) == nullptr) {
            LogError("zGL3Renderer::SetupCoreShader") << "Failed to load one or more core shader.\n";
            return false;
        }
    }
    // The renderer's own copy, out of the core's cache: the core deletes its
    // cache before video closes, and the texture must outlive the frames.
    noiseTexture = core != nullptr ? core->LoadTexture("noise.tga", false, false, 0.5f, false) : nullptr;
    // The flag records whether the renderer owns the texture: it does only when the texture is not
    // in the core's texture list, and ReleaseGLObjects frees it only then.
    noiseTextureOwned = noiseTexture != nullptr && !core->GetTextures().Contains(noiseTexture) ? 1 : 0;
    if (noiseTexture != nullptr && noiseTexture->rendererData != nullptr) {
        glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(noiseTexture->rendererData)->name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return true;
}

// Rebuilds every entry in shadowMaps at shadowMapSize squared, freeing the old ones first so the
// call can be repeated. If any one map fails, all of them are freed and false is returned; the
// shadow framebuffer is generated only after every map exists.
bool zGL3Renderer::SetupShadowMaps()
{
    FreeShadowMaps();
    if (glGenFramebuffers_ == nullptr)
        return false;
    // Kept with the maps so that shaders can step one texel as a product: a size of 1024 gives
    // 1/1024.
    shadowMapReciprocal = 1.0f / float(shadowMapSize);
    for (zTexture*& map : shadowMaps) {
        map = NewRenderTexture("shadow_map", shadowMapSize, shadowMapSize, 3, false);
        if (map == nullptr) {
            LogError("zGL3Renderer::SetupShadowMaps") << "Failed to create the shadow maps.\n";
            FreeShadowMaps();
            return false;
        }
        // Depth comparison in the light programs' samplers, filtered.
        glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(map->rendererData)->name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC_ARB, GL_LEQUAL);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glGenFramebuffers_(1, &shadowFramebuffer);
    return true;
}

void zGL3Renderer::FreeShadowMaps()
{
    // Each entry is set to null once it is freed, so a second call, or a call before any maps
    // exist, finds nothing to free.
    for (zTexture*& map : shadowMaps) {
        if (map != nullptr) {
            FreeTexture(map);
            delete map;
            map = nullptr;
        }
    }
    if (shadowFramebuffer != 0 && glDeleteFramebuffers_ != nullptr)
        glDeleteFramebuffers_(1, &shadowFramebuffer);
    shadowFramebuffer = 0;
}

// Creates a texture of the given kind and size and sets up its GL storage, returning null if
// either step fails. Unless keepInCache is set, the texture is unlinked from the core's list, so
// the caller owns it and must free it with FreeTexture and delete, as the Free functions here do.
zTexture* zGL3Renderer::NewRenderTexture(const char* name, int32_t width, int32_t height, int32_t kind,
                                         bool keepInCache)
{
    zTexture* texture = zTexture::New(core, name, kind, 1, true, 0.5f);
    if (texture == nullptr)
        return nullptr;
    texture->flags |= GL3TextureRaw;
    texture->picture.SetSizeOnly(width, height);
    if (!SetupTexture(texture)) {
        delete texture;
        return nullptr;
    }
    if (!keepInCache && core != nullptr)
        core->GetTextures().Unlink(texture);
    return texture;
}

// Sets the output size and supersampling, builds the depth, attribute, compose and effect
// textures, and attaches depth and attrMaps[0] to the deferred framebuffer. If the first
// attachment is incomplete, it sets sixteenBitDepth, makes a new depth map and tries once more. If
// that fails too, it frees everything and switches to fixed function. Framebuffer sizes and
// reciprocals are updated only on success.
bool zGL3Renderer::SetupDeferredFramebuffer(int32_t width, int32_t height)
{
    outputWidth = float(width);
    outputHeight = float(height);
    deferredBufferWidth = width;
    deferredBufferHeight = height;
    supersampling = (optionFlags & OptionAntialiasing) != 0 ? 2.0f : 1.0f;
    if (glGenFramebuffers_ == nullptr || glBindFramebuffer_ == nullptr) {
        LogError("zGL3Renderer::SetupDeferredFramebuffer") << "Driver has no framebuffer objects.\n";
        return false;
    }
    // The buffers hold the supersampled output: past what the driver can
    // texture and draw into, the output is drawn without supersampling.
    const int64_t limit = DrawableSideLimit();
    // Supersampling doubles each side: with a limit of 2048, a 1920x1080 output would need 3840
    // pixels, so it is drawn at 1x. A limit of 0 or less means no limit is known, and no check is
    // made.
    if (supersampling > 1.0f && limit > 0 &&
        (int64_t(width) * 2 > limit || int64_t(height) * 2 > limit)) {
        LogWarning("zGL3Renderer::SetupDeferredFramebuffer")
            << "A " << width << "x" << height << " output supersampled exceeds the driver's " << int32_t(limit)
            << " pixels a side, drawing it without supersampling.\n";
        supersampling = 1.0f;
    }
    const zGL3DeferredSize size = ComputeGL3DeferredSize(width, height, supersampling, optionFlags);
    if (deferredFramebuffer == 0)
        glGenFramebuffers_(1, &deferredFramebuffer);
    // attrMaps[0] always uses kind 2; the other attribute maps, compose and the effect maps use
    // kind 2 only with float targets and kind 0 otherwise.
    const int32_t colourKind = (optionFlags & OptionUseFloatTarget) != 0 ? 2 : 0;
    auto nearest = [](zTexture* t) {
        if (t == nullptr || t->rendererData == nullptr)
            return;
        glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(t->rendererData)->name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    };
    depthMap = NewRenderTexture("depth_map", size.width, size.height, 3, false);
    static const char* const attrNames[4] = {"attr0_map", "attr1_map", "attr2_map", "attr3_map"};
    for (int i = 0; i < 4; ++i) {
        attrMaps[i] = NewRenderTexture(attrNames[i], size.width, size.height, i == 0 ? 2 : colourKind, false);
        nearest(attrMaps[i]);
    }
    composeMap = NewRenderTexture("compose_map", size.width, size.height, colourKind, false);
    nearest(composeMap);
    // The effect buffers at a fraction of the size, never below one pixel:
    // a one-pixel-high output still has one row to draw its effects into.
    const int32_t effectWidth = std::max(size.width / effectMapDivisor, 1);
    // The division truncates, so for example a width of 3 with a divisor of 4 would give 0, which
    // the max raises to 1.
    const int32_t effectHeight = std::max(size.height / effectMapDivisor, 1);
    fxMaps[0] = NewRenderTexture("fx0_map", effectWidth, effectHeight, colourKind, false);
    fxMaps[1] = NewRenderTexture("fx1_map", effectWidth, effectHeight, colourKind, false);
    glBindTexture(GL_TEXTURE_2D, 0);

    auto attachAndCheck = [&]() {
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, deferredFramebuffer);
        const GLuint depthName =
            depthMap != nullptr ? static_cast<zGL3TextureRecord*>(depthMap->rendererData)->name : 0;
        const GLuint colourName =
            attrMaps[0] != nullptr ? static_cast<zGL3TextureRecord*>(attrMaps[0]->rendererData)->name : 0;
        glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depthName, 0);
        glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colourName, 0);
        return glCheckFramebufferStatus_(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    };
    bool complete = attachAndCheck();
    if (!complete) {
        LogWarning("zGL3Renderer::SetupDeferredFramebuffer")
            << "Card does not appear to have support for 32 bit depth texture frame buffer.\n";
        // The flag is set before the depth map is made again, so that texture setup can read it.
        sixteenBitDepth = 1;
        if (depthMap != nullptr) {
            FreeTexture(depthMap);
            delete depthMap;
        }
        depthMap = NewRenderTexture("depth_map", size.width, size.height, 3, false);
        complete = attachAndCheck();
    }
    // Framebuffer 0 is bound again on both outcomes, so a failed check does not leave the deferred
    // framebuffer bound.
    glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
    if (!complete) {
        // Without a depth format the deferred frame cannot draw at all.
        LogError("zGL3Renderer::SetupDeferredFramebuffer")
            << "No depth texture format gives a complete frame buffer, defaulting to fixed-function pipeline.\n";
        FreeDeferredFramebuffer();
        // Callers see the failure through the return value and the flag; ResizeOutput then takes
        // its fixed-function branch on later calls.
        optionFlags |= OptionDisableShader;
        return false;
    }
    framebufferWidth = size.framebufferWidth;
    framebufferHeight = size.framebufferHeight;
    framebufferReciprocalWidth = 1.0f / framebufferWidth;
    framebufferReciprocalHeight = 1.0f / framebufferHeight;
    outputReciprocalWidth = 1.0f / float(size.width);
    outputReciprocalHeight = 1.0f / float(size.height);
    SetViewport(0, 0, width, height);
    return true;
}

void zGL3Renderer::FreeDeferredFramebuffer()
{
    // Lists every texture that SetupDeferredFramebuffer makes. Each is set to null once freed, so
    // a resize or a release after a failed setup does not free anything twice.
    zTexture** owned[] = {&attrMaps[0], &attrMaps[1], &attrMaps[2], &attrMaps[3],
                          &depthMap,    &composeMap,  &fxMaps[0],   &fxMaps[1]};
    for (zTexture** t : owned) {
        if (*t != nullptr) {
            FreeTexture(*t);
            delete *t;
            *t = nullptr;
        }
    }
}

// Refuses sizes below 1x1 and any call before SetupOpenGL has opened video. With shaders, the
// deferred buffers are rebuilt at the new size; if that fails, the renderer falls back to fixed
// function and false is returned.
bool zGL3Renderer::ResizeOutput(int32_t width, int32_t height)
{
    if (width < 1 || height < 1 || videoOpen == 0)
        return false;
    if ((optionFlags & OptionDisableShader) != 0) {
        // No deferred framebuffer: only the output size and viewport follow.
        outputWidth = float(width);
        outputHeight = float(height);
        framebufferWidth = float(width);
        framebufferHeight = float(height);
        SetViewport(0, 0, width, height);
        return true;
    }
    FreeDeferredFramebuffer();
    return SetupDeferredFramebuffer(width, height);
}

// Probes whether glClear clamps float buffers. It clears attrMaps[0] to 2.0 and reads one pixel
// back: a red value below 1.9 means the value was clamped, and ClearBuffers then clears colour by
// drawing a quad instead.
void zGL3Renderer::CheckglClear()
{
    LogHeading("zGL3Renderer::CheckglClear") << "Checking glClear() range.\n";
    if (glBindFramebuffer_ == nullptr || deferredFramebuffer == 0 || attrMaps[0] == nullptr)
        return;
    glBindFramebuffer_(GL_FRAMEBUFFER_EXT, deferredFramebuffer);
    SetRenderTarget(attrMaps[0]);
    glClearColor(2.0f, 2.0f, 2.0f, 2.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    float pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);
    if (pixel[0] < 1.9f) {
        glClearClamps = 1;
        LogWarning("zGL3Renderer::CheckglClear")
            << "glClear() is clamping on float buffers, performances will suffer.\n";
    }
    SetRenderTarget(nullptr);
}

// The clear depth is set first, so both the plain clear and the workaround use the same depth
// value. In the workaround, colour is cleared only when the program exists and program objects are
// available; otherwise only the depth bit is acted on.
void zGL3Renderer::ClearBuffers(float red, float green, float blue, float alpha, float depth, GLbitfield mask)
{
    glClearDepth(depth);
    if (glClearClamps == 0) {
        glClearColor(red, green, blue, alpha);
        glClear(mask);
        return;
    }
    auto* program = static_cast<zGL3ShaderRecord*>(shaders.Find("core::ati_glclear_workaround_shadowmap"));
    if ((mask & GL_COLOR_BUFFER_BIT) != 0 && program != nullptr && glUseProgramObject_ != nullptr) {
        glUseProgramObject_(program->program);
        glUniform4f_(glGetUniformLocation_(program->program, "clear_color"), red, green, blue, alpha);
        DrawScreenQuad(false, 1.0f, 1.0f, 1.0f, 1.0f);
        glUseProgramObject_(0);
    }
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0)
        glClear(GL_DEPTH_BUFFER_BIT);
}

// Creates a program from the two sources, compiling, attaching and linking them, and logs each
// info log. It returns null only for a missing argument, missing entry points or a failed
// allocation. linked is set once the link call has been made, and FreeShader relies on it to know
// the GL objects exist.
zShaderRecord* zGL3Renderer::LoadShader(const char* name, const char* vertexProgram, const char* pixelProgram)
{
    *GlobalLogStream << "LoadShader(): '" << (name != nullptr ? name : "") << "'.\n";
    if (name == nullptr || vertexProgram == nullptr || pixelProgram == nullptr || glCreateProgramObject_ == nullptr ||
        glCreateShaderObject_ == nullptr) {
        LogError("zGL3Renderer::LoadShader") << "cannot register shader '" << (name != nullptr ? name : "") << "'.\n";
        return nullptr;
    }
    auto* record = new (std::nothrow) zGL3ShaderRecord(name);
    if (record == nullptr) {
        LogError("zGL3Renderer::LoadShader") << "Failed to allocate shader.\n";
        return nullptr;
    }
    auto printLog = [&](GLhandleARB object) {
        // Holds 512 characters of log plus a terminating zero, matching the size passed to
        // glGetInfoLog_.
        char text[513] = {};
        GLsizei length = 0;
        glGetInfoLog_(object, 512, &length, text);
        if (length > 0)
            *GlobalLogStream << text << "\n";
    };
    record->program = glCreateProgramObject_();
    record->vertexShader = glCreateShaderObject_(GL_VERTEX_SHADER_ARB);
    record->fragmentShader = glCreateShaderObject_(GL_FRAGMENT_SHADER_ARB);
    glShaderSource_(record->vertexShader, 1, &vertexProgram, nullptr);
    glCompileShader_(record->vertexShader);
    printLog(record->vertexShader);
    glAttachObject_(record->program, record->vertexShader);
    glShaderSource_(record->fragmentShader, 1, &pixelProgram, nullptr);
    glCompileShader_(record->fragmentShader);
    printLog(record->fragmentShader);
    glAttachObject_(record->program, record->fragmentShader);
    glLinkProgram_(record->program);
    printLog(record->program);
    record->linked = 1;
    return record;
}

void zGL3Renderer::FreeShader(zShaderRecord* shader)
{
    auto* record = static_cast<zGL3ShaderRecord*>(shader);
    // Clearing linked at the end makes a second call on the same record do nothing; the record
    // itself is not deleted here.
    if (record == nullptr || record->linked == 0 || glDetachObject_ == nullptr)
        return;
    // Both shaders are detached before any object is deleted.
    glDetachObject_(record->program, record->fragmentShader);
    glDetachObject_(record->program, record->vertexShader);
    glDeleteObject_(record->fragmentShader);
    glDeleteObject_(record->vertexShader);
    glDeleteObject_(record->program);
    record->linked = 0;
}

// Releases every GL object and render texture the renderer made. The deferred buffers and shadow
// maps are released whichever mode is active, since tests may have made them while shaders were
// off. Each handle is reset to 0 or null afterwards, so a later SetupOpenGL starts from nothing.
void zGL3Renderer::ReleaseGLObjects()
{
    if (outputFramebuffer != 0 && glDeleteFramebuffers_ != nullptr)
        glDeleteFramebuffers_(1, &outputFramebuffer);
    outputFramebuffer = 0;
    for (zTexture** owned : {&depthMap, &targetDepthMap}) {
        if (*owned != nullptr) {
            FreeTexture(*owned);
            delete *owned;
            *owned = nullptr;
        }
    }
    // A noise texture the cache gave (found under another name) is the cache's.
    if (noiseTexture != nullptr && noiseTextureOwned != 0) {
        FreeTexture(noiseTexture);
        delete noiseTexture.Get();
    }
    noiseTexture = nullptr;
    noiseTextureOwned = 0;
    if (occlusionQuery != 0 && glDeleteQueries_ != nullptr)
        glDeleteQueries_(1, &occlusionQuery);
    occlusionQuery = 0;
    if (whiteTexel != 0)
        glDeleteTextures(1, &whiteTexel);
    whiteTexel = 0;
    if ((optionFlags & OptionDisableShader) == 0) {
        FreeDeferredFramebuffer();
        if (velocityMap != nullptr) {
            FreeTexture(velocityMap);
            delete velocityMap;
            velocityMap = nullptr;
        }
        if (glDeleteFramebuffers_ != nullptr) {
            if (velocityFramebuffer != 0)
                glDeleteFramebuffers_(1, &velocityFramebuffer);
            if (deferredFramebuffer != 0)
                glDeleteFramebuffers_(1, &deferredFramebuffer);
        }
        velocityFramebuffer = 0;
        deferredFramebuffer = 0;
        FreeAllShaders();
    } else {
        // A deferred framebuffer made directly (the fall-back tests) still goes.
        FreeDeferredFramebuffer();
        if (deferredFramebuffer != 0 && glDeleteFramebuffers_ != nullptr)
            glDeleteFramebuffers_(1, &deferredFramebuffer);
        deferredFramebuffer = 0;
    }
    // Shadow maps made directly (the shadow tests) go in safe mode too.
    FreeShadowMaps();
    // Map programs went with the shader list.
    ClearPassPrograms();
    // The MRT-disabled flag is cleared together with the objects.
    optionFlags &= ~uint32_t(OptionDisableMRT);
}

// Reads only one error flag, logs it with the caller's context and number, and returns true if
// there was one.
bool zGL3Renderer::CheckGLError(const char* context_, int32_t number)
{
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return false;
    zLogStream& log = LogError("zGL3Renderer::CheckGLError");
    const char* name = GLErrorName(error);
    if (name != nullptr)
        log << name << " (";
    else
        log << "GL error " << uint32_t(error) << " (";
    log << (context_ != nullptr ? context_ : "") << ":" << number << ").\n";
    return true;
}

// Drains and logs GL errors after a pass, numbering the frame as framesPresented + 1, and passes
// each message to GLErrorHook if one is set. Nothing is read while video is not open or is closed.
void zGL3Renderer::ReportPassErrors(const char* pass)
{
    if (videoOpen == 0 || videoClosed != 0)
        return;
    // GL keeps one flag per kind of error; a lost context reports forever.
    for (int32_t flags = 0; flags < 8; ++flags) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            return;
        const char* name = GLErrorName(error);
        std::string message = (name != nullptr ? std::string(name) : "GL error " + std::to_string(error)) +
            " in frame " + std::to_string(framesPresented + 1) + ", pass '" + (pass != nullptr ? pass : "") + "'.";
        LogError("zGL3Renderer::CheckPass") << message.c_str() << "\n";
        ++glErrorsFound;
        if (GLErrorHook != nullptr)
            GLErrorHook(message.c_str());
    }
}
