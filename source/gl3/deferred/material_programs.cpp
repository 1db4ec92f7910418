// The programs of materials and lights for the deferred frame: a material's
// shader map compiled for the depth-normal, attribute and shadow passes, and
// the core program each light type draws with.

#include "core/light/zLight.h"
#include "core/material/zMaterial.h"
#include "core/resource/zTexture.h"
#include "core/shader/StreamBlocks.h"
#include "core/shader/zShaderMap.h"
#include "gl3/system/zGL3Renderer.h"

#include <string>

namespace {

// The variable of a root that compiles, or empty.
std::string Root(GL3_RenderMapCompiler& compiler, const zShaderMap* map, int32_t channel)
{
    // A null map, or a root that does not compile, yields an empty name. Callers read empty as the
    // cue to put in a default expression.
    if (map == nullptr)
        return {};
    const CompiledBlock* block = compiler.CompileShaderBlock(map->roots[channel]);
    return block != nullptr ? block->name : std::string();
}

} // namespace

// Rebuilds a material's depth-normal, shadow and attribute programs, one after another, through
// one shared compiler. Existing programs are cleared first, so when shaders are disabled, or the
// material is transparent or fixed-function, it ends up with none. Each pass starts with begin, so
// no generated code carries from one pass into the next.
void zGL3Renderer::UpdateMaterial(zMaterial* material)
{
    if (material == nullptr)
        return;
    auto* programs = static_cast<zGL3MaterialPrograms*>(material->rendererData);
    if (programs == nullptr)
        return;
    programs->Clear();
    GL3_RenderMapCompiler& compiler = mapCompiler;
    if ((optionFlags & OptionDisableShader) != 0 || material->transparent != 0 ||
        (material->flags & zMaterial::FlagFixedFunction) != 0) {
        compiler.Reset();
        return;
    }
    const zShaderMap* map = material->shaderMap;
    VertexStreamBlock vertex;
    SkinningMatrixBlock skinning;
    // Read once and used by every pass.
    const bool skinned = (material->flags & zMaterial::FlagSkinned) != 0;

    // Each map starts afresh; a skinned material's normals and tangent
    // frames are posed by the same matrix as its position.
    auto begin = [&] {
        compiler.Reset();
        // The skinning block is attached only for skinned materials, so unskinned ones compile
        // without it.
        compiler.skinning = skinned ? &skinning : nullptr;
    };
    auto alphaTest = [&] {
        // Fragments with opacity below 0.1 are discarded in all three passes, so cut-out areas
        // write no depth, shadow or attributes.
        const std::string opacity = Root(compiler, map, zShaderMap::Opacity);
        if (!opacity.empty())
            compiler.fragmentBody += "if (" + opacity + " < 0.1) discard;";
    };
    auto position = [&] {
        // The skin block compiles before the vertex block, and a skinned position becomes MVP
        // times skin matrix times vertex.
        const CompiledBlock* skin = skinned ? compiler.CompileShaderBlock(&skinning) : nullptr;
        const CompiledBlock* v = compiler.CompileShaderBlock(&vertex);
        // If the vertex stream block does not compile, the built-in gl_Vertex is used.
        const std::string vertexName = v != nullptr ? v->name : std::string("gl_Vertex");
        if (skin != nullptr)
            compiler.vertexBody += "gl_Position = gl_ModelViewProjectionMatrix * " + skin->name + " * " + vertexName + ";\n";
        else
            compiler.vertexBody += "gl_Position = gl_ModelViewProjectionMatrix * " + vertexName + ";\n";
    };
    auto depthLines = [&] {
        compiler.vertexDeclarations += "varying float depth;\n";
        compiler.fragmentDeclarations += "varying float depth;\n";
        // Clip-space z after the projection, the value the light passes rebuild positions from.
        compiler.vertexBody += "depth = gl_Position.z;\n";
    };

    begin();
    alphaTest();
    position();
    const std::string normal = Root(compiler, map, zShaderMap::Normal);
    depthLines();
    // The depth-normal target holds the normal in rgb and depth in alpha. A missing normal root
    // falls back to a zero vector.
    compiler.fragmentBody += "gl_FragColor = vec4(normalize(gl_NormalMatrix * " +
        (normal.empty() ? std::string("vec3(0.0, 0.0, 0.0)") : normal) + "), depth);\n";
    programs->depthNormalMap = SetupShaderMap(2);

    begin();
    alphaTest();
    position();
    depthLines();
    // The shadow target repeats depth in all four channels.
    compiler.fragmentBody += "gl_FragColor = vec4(depth, depth, depth, depth);\n";
    programs->shadowMap = SetupShaderMap(6);

    begin();
    alphaTest();
    const std::string diffuse = Root(compiler, map, zShaderMap::Diffuse);
    const std::string specular = Root(compiler, map, zShaderMap::Specular);
    const std::string gloss = Root(compiler, map, zShaderMap::Glossiness);
    const std::string constant = Root(compiler, map, zShaderMap::Constant);
    position();
    // Three targets: diffuse, defaulting to white; specular, with gloss in alpha, defaulting to
    // black and 0.1; and constant colour, defaulting to black. This pass adds no depth lines.
    compiler.fragmentBody += "gl_FragData[0] = vec4(" + (diffuse.empty() ? "1.0, 1.0, 1.0" : diffuse + ".xyz") +
        ", 1.0);\ngl_FragData[1] = vec4(" + (specular.empty() ? "0.0, 0.0, 0.0" : specular + ".xyz") + ", " +
        (gloss.empty() ? "0.1" : gloss) + ");\ngl_FragData[2] = vec4(" +
        (constant.empty() ? "0.0, 0.0, 0.0" : constant + ".xyz") + ", 0.0);\n";
    programs->attributeMap = SetupShaderMap(3);
    // The stream blocks die here: nothing may keep pointing at them.
    compiler.Reset();
}

// Picks a built-in program name from the light's type, shadow mode, the effect flags, its
// projection map and its specular intensity. Parallel lights ignore projection maps and specular,
// and any other type gets null.
const char* zGL3Renderer::SelectLightProgram(const zLight* light) const
{
    const bool shadowed = light->shadow == zLight::ShadowMap;
    const bool shadowMapping = (effectFlags & EffectShadowMapping) != 0;
    switch (light->type) {
    case zLight::TypePoint:
        // Cube maps are only rendered while shadow mapping is on: without
        // them the shadowed program would read stale or empty maps.
        if (shadowed && shadowMapping)
            return "core::pointlight_shadowmap";
        return light->specularIntensity > 0.0f ? "core::pointlight_specular" : "core::pointlight";
    case zLight::TypeParallel:
        return shadowed && shadowMapping && (effectFlags & EffectLinearShadow) != 0 ? "core::linearlight_pssm"
                                                                                   : "core::linearlight";
    case zLight::TypeSpot:
        if (shadowed && shadowMapping)
            return light->projectionMap != nullptr ? "core::projective_spotlight_shadowmap"
                                                   : "core::spotlight_shadowmap";
        // Without active shadow mapping, a projective spot with PMap shadows gets a program of its
        // own. A ShadowMap spot without the effect flag falls through to the unshadowed programs.
        if (light->projectionMap != nullptr)
            return light->shadow == zLight::ShadowPMap ? "core::projective_spotlight_shadow"
                                                       : "core::projective_spotlight";
        return light->specularIntensity > 0.0f ? "core::spotlight_specular" : "core::spotlight";
    default: return nullptr;
    }
}

void zGL3Renderer::UpdateLight(zLight* light)
{
    // With no renderer data, or with shaders disabled, the light keeps whatever programs it had.
    if (light == nullptr || light->rendererData == nullptr || (optionFlags & OptionDisableShader) != 0)
        return;
    auto* programs = static_cast<zGL3LightPrograms*>(light->rendererData);
    // A shader name set on the light overrides the selection.
    const char* name = !light->shader.IsEmpty() ? light->shader.Get() : SelectLightProgram(light);
    // An unknown name leaves lightProgram null, which makes SetupLightPass skip the light.
    programs->lightProgram =
        name != nullptr ? static_cast<zGL3ShaderRecord*>(shaders.FindByName(name)) : nullptr;
    // Records whether a projection map was present, so SetupLightPass can reselect once that map
    // is gone.
    programs->projective = light->projectionMap != nullptr ? 1 : 0;
    programs->volumetricProgram = nullptr;
    // Only volumetric spots get a volumetric program. Every other light has it cleared above.
    if (light->type == zLight::TypeSpot && light->volumetric != 0) {
        const bool shadowed = light->shadow == zLight::ShadowMap && (effectFlags & EffectShadowMapping) != 0;
        programs->volumetricProgram = static_cast<zGL3ShaderRecord*>(
            shaders.FindByName(shadowed ? "core::volumetric_cone_shadowmap" : "core::volumetric_cone"));
    }
}
