// The renderer's core program library: every program compiles and links on
// the software rasteriser and takes the uniforms and samplers its passes set.

#include "GL3TestSupport.h"
#include "support/LogCapture.h"

#include "core/shader/StreamBlocks.h"
#include "core/shader/zShaderBlocks.h"
#include "core/shader/zShaderMap.h"

#include <string>
#include <vector>

namespace {

// Resolved from the test data directory up to the source tree's shader folder, so every test reads
// the library as checked in rather than a copy installed next to the binary.
const char* const LibraryPath = TAVRIN_TEST_DATA "/../../data/shaders/default_shaders.zml";

class GL3ShaderLibraryTest : public GLRendererTest {
protected:
    // Opens the renderer and drops the library its set-up loaded: the
    // tests load it themselves, from the source tree.
    bool OpenWithoutLibrary()
    {
        if (!Open())
            return false;
        // Without this, the programs from the set-up's own load would stay in the table and the
        // count check below could not show what this load produced.
        renderer->FreeAllShaders();
        return true;
    }
    // Status of a shader or program object (ARB objects).
    GLint Status(GLhandleARB object, GLenum what)
    {
        using Query = void (*)(GLhandleARB, GLenum, GLint*);
        // Looked up through the platform directly, not through the renderer's resolver, so entry
        // points a test overrides in the fake driver do not change what this reports.
        auto query = reinterpret_cast<Query>(PlatformGetGLProcAddress("glGetObjectParameterivARB"));
        // Stays 0 when the entry point cannot be found, so a missing query fails the GL_TRUE
        // checks instead of crashing.
        GLint value = 0;
        if (query != nullptr)
            query(object, what, &value);
        return value;
    }
};

// Loads the library from the source tree, then checks that each listed program compiled both its
// stages and linked, that the library holds these programs and no others, and that no error was
// logged while loading.
TEST_F(GL3ShaderLibraryTest, EveryCoreProgramCompilesAndLinks)
{
    ASSERT_TRUE(OpenWithoutLibrary());
    // Created before the load so that compile and link messages written while loading are
    // captured.
    LogCapture capture;
    ASSERT_TRUE(renderer->LoadShaderLibrary(LibraryPath, "GLSL_Deferred;"));
    static const char* const names[] = {
        "core::fog",
        "core::hdr_no_ldr",
        "core::tone_mapping",
        "core::h_gaussian_blur",
        "core::v_gaussian_blur",
        "core::h_dof",
        "core::v_dof",
        "core::exposure",
        "core::exposure_bloom",
        "core::motionblur",
        "core::ambient",
        "core::velocity",
        "core::ssao",
        "core::ati_glclear_workaround_shadowmap",
        "core::pointlight",
        "core::pointlight_specular",
        "core::pointlight_shadowmap",
        "core::spotlight",
        "core::spotlight_shadowmap",
        "core::spotlight_specular",
        "core::projective_spotlight",
        "core::projective_spotlight_shadow",
        "core::projective_spotlight_shadowmap",
        "core::linearlight",
        "core::linearlight_pssm",
        "core::volumetric_cone",
        "core::volumetric_cone_shadowmap",
        "core::shadow_map",
        "core::shadow_map_alphatest",
        "core::layer_output",
    };
    // The names are all distinct, so an equal count together with each lookup below means the
    // library holds exactly this set.
    EXPECT_EQ(renderer->shaders.GetCount(), int32_t(std::size(names)));
    for (const char* name : names) {
        auto* record = static_cast<zGL3ShaderRecord*>(renderer->shaders.FindByName(name));
        ASSERT_NE(record, nullptr) << name;
        // Both stage objects and the linked program are checked one by one, so a failure names the
        // stage that broke.
        EXPECT_EQ(Status(record->vertexShader, GL_OBJECT_COMPILE_STATUS_ARB), GL_TRUE) << name;
        EXPECT_EQ(Status(record->fragmentShader, GL_OBJECT_COMPILE_STATUS_ARB), GL_TRUE) << name;
        EXPECT_EQ(Status(record->program, GL_OBJECT_LINK_STATUS_ARB), GL_TRUE) << name;
    }
    // Matching "rror" catches both "Error" and "error" in any captured line.
    for (const std::string& line : capture.lines)
        EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    // Required by the set-up; the library holds them all, so the check passes.
    EXPECT_TRUE(renderer->SetupCoreShader());
}

// The uniforms and samplers each pass sets, active in its program.
struct Contract {
    // Looked up by name in the renderer's shader table.
    const char* program;
    // Each name must have a location other than -1; a uniform the linker dropped as unused counts
    // as missing.
    std::vector<const char*> uniforms;
};

// Loads the library, then checks that each pass's program still has an active location for every
// uniform and sampler that pass sets.
TEST_F(GL3ShaderLibraryTest, ProgramsReadTheUniformsTheirPassesSet)
{
    ASSERT_TRUE(OpenWithoutLibrary());
    ASSERT_TRUE(renderer->LoadShaderLibrary(LibraryPath, "GLSL_Deferred;"));
    // A program may appear more than once; each entry is checked on its own, so one program's list
    // can be split over several entries.
    const std::vector<Contract> contracts = {
        {"core::fog",
         {"gbuffer0", "near", "inverse_range", "color", "inverse_buffer_size", "view_depth_scale",
          "view_depth_offset"}},
        {"core::ambient", {"gbuffer1", "gbuffer3", "inverse_buffer_size"}},
        {"core::layer_output", {"image", "depth_texture"}},
        {"core::ssao",
         {"inverse_buffer_size", "framebuffer_fx_scaler", "display_buffer_ratio", "inverse_projection_2d",
          "view_depth_offset", "nrm_dpth", "noise_texture", "view_depth_scale", "projection_w"}},
        {"core::h_gaussian_blur", {"inverse_buffer_size", "blur_size", "framebuffer_fx_scaler", "source"}},
        {"core::v_dof",
         {"inverse_buffer_size", "framebuffer_fx_scaler", "blur_size", "f_stop", "focal_distance", "source",
          "nrm_dpth", "view_depth_scale", "view_depth_offset"}},
        {"core::motionblur", {"inverse_buffer_size", "velocity_map", "pp_input"}},
        {"core::pointlight",
         {"gbuffer0", "gbuffer1", "inverse_buffer_size", "view_depth_offset", "range", "position_view_space",
          "diffuse_color", "view_depth_scale", "inverse_projection_2d", "display_buffer_ratio", "projection_w"}},
        {"core::pointlight_specular", {"gbuffer2", "specular_color"}},
        {"core::pointlight_shadowmap",
         {"shadow_bias", "psm_0", "psm_5", "psm_0_projection_matrix", "psm_5_projection_matrix"}},
        {"core::spotlight", {"direction_view_space", "spot_cone_angle", "spot_edge_angle"}},
        {"core::spotlight_shadowmap", {"light_view_depth_texture", "light_projection_matrix", "shadow_bias"}},
        {"core::projective_spotlight", {"projection_texture", "light_projection_matrix"}},
        {"core::projective_spotlight_shadowmap", {"projection_texture", "light_view_depth_texture"}},
        {"core::linearlight", {"inverse_projection_2d", "display_buffer_ratio", "direction_view_space", "projection_w"}},
        {"core::linearlight_pssm", {"view_depth_scale", "view_depth_offset"}},
        {"core::linearlight_pssm",
         {"pssm_0", "pssm_5", "pssm_0_projection_matrix", "pssm_5_slice_distance", "shadow_bias"}},
        {"core::volumetric_cone",
         {"gbuffer0", "volumetric_step", "volumetric_thickness", "volumetric_color", "volumetric_range",
          "position_view_space", "direction_view_space", "cone_angle", "view_depth_scale", "projection_w"}},
        {"core::volumetric_cone_shadowmap", {"volume_view_depth_texture", "volume_projection_matrix"}},
        {"core::ati_glclear_workaround_shadowmap", {"clear_color"}},
    };
    for (const Contract& c : contracts) {
        auto* record = static_cast<zGL3ShaderRecord*>(renderer->shaders.FindByName(c.program));
        ASSERT_NE(record, nullptr) << c.program;
        // The renderer's own glGetUniformLocation pointer is used, so the lookup goes through the
        // same resolver as its draws.
        for (const char* uniform : c.uniforms)
            EXPECT_NE(renderer->glGetUniformLocation_(record->program, uniform), -1) << c.program << " " << uniform;
    }
}

// Builds a skinned material from a hand-made shader map, sets it up, and checks that its
// depth-normal, attribute and shadow programs link and expose the bone, tangent and texture
// bindings.
TEST_F(GL3ShaderLibraryTest, MaterialProgramsFromShaderMapsLinkOnTheDriver)
{
    // Plain Open keeps the library the set-up loaded; the material programs are built against it.
    ASSERT_TRUE(Open());
    // Build the programs as the deferred frame would.
    const uint32_t saved = renderer->optionFlags;
    // Material programs are built only while shaders are enabled; the saved flags are restored at
    // the end of the test.
    renderer->optionFlags &= ~uint32_t(zGL3Renderer::OptionDisableShader);
    zTexture* wall = new zTexture(&core, "wall.tga");
    core.GetTextures().Append(wall);
    zMaterial material(&core);
    // Marks the material as skinned, which the skinIdLocation checks below rely on.
    material.flags |= zMaterial::FlagSkinned;
    material.shaderMap = new zShaderMap;
    auto* lookup = new zSampler2DShaderBlock;
    // Input 0 is the texture and input 1 the UV stream; the diffuse, normal and opacity roots all
    // read this one lookup.
    lookup->SetInput(0, new zTextureShaderBlock(wall));
    lookup->SetInput(1, new zUVStreamShaderBlock(0));
    auto* bump = new zUnpackColorShaderBlock;
    bump->SetInput(0, new zSwizzleShaderBlock(lookup, 1, 2, 3, 0));
    auto* normal = new zMultiplyShaderBlock;
    normal->SetInput(0, bump);
    // The normal root uses the tangent frame, so the depth-normal program must expose a tangent
    // attribute.
    normal->SetInput(1, new zTangentFrameShaderBlock);
    material.shaderMap->roots[zShaderMap::Normal] = normal;
    material.shaderMap->roots[zShaderMap::Diffuse] = lookup;
    auto* gloss = new zPowShaderBlock;
    gloss->SetInput(0, new zClockShaderBlock);
    gloss->SetInput(1, new zMaterialParameterShaderBlock(4));
    material.shaderMap->roots[zShaderMap::Glossiness] = gloss;
    material.shaderMap->roots[zShaderMap::Constant] = new zVertexColorStreamShaderBlock;
    auto* opacity = new zSwizzleShaderBlock(lookup, 4, 0, 0, 0);
    material.shaderMap->roots[zShaderMap::Opacity] = opacity;
    ASSERT_TRUE(renderer->SetupMaterial(&material));
    // SetupMaterial leaves its compiled maps in rendererData; the cast assumes this renderer's
    // layout.
    auto* programs = static_cast<zGL3MaterialPrograms*>(material.rendererData);
    for (CompiledRenderMap* map : {programs->depthNormalMap, programs->attributeMap, programs->shadowMap}) {
        ASSERT_NE(map, nullptr);
        ASSERT_NE(map->program, nullptr);
        EXPECT_EQ(Status(map->program->program, GL_OBJECT_LINK_STATUS_ARB), GL_TRUE) << map->program->id.Get();
        // Each of the three maps must take bone ids because the material is skinned.
        EXPECT_NE(map->program->skinIdLocation, -1) << map->program->id.Get();
    }
    // The texture sampled by the shared lookup must be bound at the attribute map's first texture
    // slot, at an active location.
    EXPECT_EQ(programs->attributeMap->textures[0].texture, wall);
    EXPECT_NE(programs->attributeMap->textures[0].location, -1);
    EXPECT_NE(programs->depthNormalMap->program->tangentLocation, -1);
    // Freed before the flags are restored, while the renderer is still in the mode that built the
    // programs.
    renderer->FreeMaterial(&material);
    renderer->optionFlags = saved;
}

} // namespace
