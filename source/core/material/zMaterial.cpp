/*
 * Reads, writes, checks and compares materials. FromMetaTag resets the fields, fills them from the
 * tag's children and then runs Update. Update and Setup share one sequence: the stage check
 * deactivates unusable stages and rebuilds the UV-map and channel tables, transparency is derived
 * from the result, a generated shader map is remade, and the renderer is told last. AsMetaTag
 * writes mostly the values that differ from the defaults Reset gives, so a written and re-read
 * material keeps them. IsEquivalent and ComputeChecksum both work on the byte string AppendContent
 * builds, so equal materials always hash alike. The renderer's record in rendererData is released
 * through FreeMaterial in Reset and Free.
 */
#include "core/material/zMaterial.h"

#include "core/render/zRenderer.h"
#include "core/render/zShaderRecord.h"
#include "core/resource/zTexture.h"
#include "core/shader/zShaderMap.h"
#include "core/zad/Tavrin.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaParser.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Pairs a "RenderMask" child name with the flag bit it sets.
struct FlagName {
    const char* name;
    uint32_t flag;
};

// In the order the writer lists them; the last two are read-only spellings.
const FlagName renderFlagNames[] = {
    {"Lit", zMaterial::FlagLit},
    {"Smoothing", zMaterial::FlagSmoothing},
    {"Additive", zMaterial::FlagAdditive},
    {"DoubleSided", zMaterial::FlagDoubleSided},
    {"Wireframe", zMaterial::FlagWireframe},
    {"VertexColor", zMaterial::FlagVertexColor},
    {"SoftBody", zMaterial::FlagSoftBody},
    {"Subtractive", zMaterial::FlagSubtractive},
    {"ForceVertexNormal", zMaterial::FlagForceVertexNormal},
    {"NormalMapTangent", zMaterial::FlagNormalMapTangent},
    {"ParralaxDisp", zMaterial::FlagParralaxDisp},
    {"NoZWrite", zMaterial::FlagNoZWrite},
    {"NoZTest", zMaterial::FlagNoZTest},
    {"NoFog", zMaterial::FlagNoFog},
    {"FixedFunction", zMaterial::FlagFixedFunction},
    {"RGB", zMaterial::FlagVertexColor},
    {"Substractive", zMaterial::FlagSubtractive},
};
// Only the first 15 entries are written. The two after them name bits already listed ("RGB" for
// VertexColor, "Substractive" for Subtractive), so writing them would duplicate children. Reading
// accepts all 17.
constexpr int writtenFlagNames = 15;

// Indexed by channel value: FindName's result is stored directly as the stage channel, so this
// order must match the Channel enum.
const char* const channelNames[zMaterial::ChannelCount] = {
    "Color", "Diffuse", "Detail", "Opacity", "Specular", "Glossiness", "Normal", "Reflection", "SelfIllum", "VertexColor",
};

// UV source names by value; 0 has none.
const char* const uvSourceNames[] = {nullptr, "UVMap", "LSNormal", "FrontMap"};

// The defaults that Reset assigns and that AsMetaTag compares against to decide what to write.
const zColor white{1.0f, 1.0f, 1.0f, 1.0f};
const zColor black{0.0f, 0.0f, 0.0f, 1.0f};

// Index of the first entry equal to text; null entries never match and null text gives -1.
// Example: FindName(uvSourceNames, 4, "LSNormal") returns 2.
int32_t FindName(const char* const* names, int32_t count, const char* text)
{
    for (int32_t i = 0; text != nullptr && i < count; ++i) {
        if (names[i] != nullptr && std::strcmp(names[i], text) == 0)
            return i;
    }
    return -1;
}

// Components within 1e-6 of each other count as equal, so a colour that only differs from the
// default by that much is left out of the written tag.
bool ColourDiffers(const zColor& a, const zColor& b)
{
    return std::fabs(a.r - b.r) > 1e-6f || std::fabs(a.g - b.g) > 1e-6f || std::fabs(a.b - b.b) > 1e-6f
        || std::fabs(a.a - b.a) > 1e-6f;
}

// Appends the object's raw bytes, so the content compares exact bit patterns: 0.0f and -0.0f, for
// example, make materials differ.
template <class T> void AppendBytes(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

} // namespace

const char* GetMaterialChannelName(int32_t channel)
{
    // Out-of-range channels, negative ones included, give null instead of reading outside the
    // table.
    return channel >= 0 && channel < zMaterial::ChannelCount ? channelNames[channel] : nullptr;
}

// Assigns a default-constructed stage, so the member initializers are the only place defaults
// live: inactive, Diffuse channel, UV-map source, uvIndex -1, both wraps on.
void zTextureStage::Reset()
{
    *this = zTextureStage();
}

zMaterial::zMaterial(Tavrin* owner) : core(owner)
{
}

zMaterial::~zMaterial()
{
    // Free also releases the renderer's record, so a material never outlives its entry in the
    // renderer.
    Free();
}

void zMaterial::Reset()
{
    transparent = 0;
    diffuse = white;
    specular = white;
    selfIllumination = black;
    ambient = white;
    glossiness = 0.4f;
    opacity = 1.0f;
    reflection = 0.0f;
    ior = 1.0f;
    maxSmoothingAngle = 0.0f;
    flags = 0;
    // The material owns its map, whether it was read, generated or set from outside.
    delete shaderMap;
    shaderMap = nullptr;
    explicitShaderMap = 0;
    generatedShaderMap = 0;
    // The table points into stages; it stays empty until CheckStages rebuilds it.
    for (zTextureStage*& channel : channels)
        channel = nullptr;
    for (zTextureStage& stage : stages)
        stage.Reset();
    for (uint8_t& used : uvMapsUsed)
        used = 0;
    // A record the renderer made for the old values would be lost otherwise.
    if (rendererData != nullptr && core != nullptr && core->renderer != nullptr)
        core->renderer->FreeMaterial(this);
    // Cleared even without a renderer, so a later Free or Reset does not hand a stale record back.
    rendererData = nullptr;
}

void zMaterial::CheckStages()
{
    // Recomputed from the stages as they are now, so a stage deactivated since
    // the last check no longer counts.
    for (uint8_t& used : uvMapsUsed)
        used = 0;
    for (zTextureStage& stage : stages) {
        // Only UV-map stages are validated; LSNormal and FrontMap stages stay active as they are
        // and mark no UV map.
        if (!stage.active || stage.uvSource != UVSourceUVMap)
            continue;
        // An active UV-map stage left with the default uvIndex -1, or with the 25 that ReadStage
        // stores for a bad "UV", fails here and is switched off.
        if (stage.uvIndex < 0 || stage.uvIndex >= UVMapCount) {
            *GlobalLogStream << "[*] Invalid UVmap index in material '" << name << "', stage deactivated.\n";
            stage.active = 0;
        } else if (stage.texture == nullptr) {
            *GlobalLogStream << "[*] No stage texture in material '" << name << "', stage deactivated.\n";
            stage.active = 0;
        } else {
            uvMapsUsed[stage.uvIndex] = 1;
        }
    }
    // The first stage with a matching channel wins, active or not. Example: an inactive stage 0
    // and an active stage 3 both feeding Opacity leave channels[ChannelOpacity] at stage 0, and
    // ComputeTransparency then sees it inactive.
    for (int32_t channel = 0; channel < ChannelCount; ++channel) {
        channels[channel] = nullptr;
        for (zTextureStage& stage : stages) {
            if (stage.channel == channel) {
                channels[channel] = &stage;
                break;
            }
        }
    }
}

bool zMaterial::ComputeTransparency() const
{
    // Additive or subtractive blending, or diffuse alpha below 1, makes the material transparent
    // whatever its stages are.
    if ((flags & (FlagSubtractive | FlagAdditive)) != 0 || diffuse.a < 1.0f)
        return true;
    return channels[ChannelOpacity] != nullptr && channels[ChannelOpacity]->active;
}

void zMaterial::Update()
{
    // The stage check comes first so that transparency sees the stages that
    // survive it and a channel table that matches them.
    CheckStages();
    // Stored as 0 or 1 for the renderer.
    transparent = ComputeTransparency() ? 1 : 0;
    RegenerateShaderMap();
    // The renderer comes last, so it sees the checked stages, the transparency and the current
    // map.
    if (core != nullptr && core->renderer != nullptr)
        core->renderer->UpdateMaterial(this);
}

void zMaterial::RegenerateShaderMap()
{
    // Maps read from a "ShaderMap" tag or set from outside are never replaced.
    if (generatedShaderMap == 0)
        return;
    zShaderMap* map = AsShaderMap();
    // When generation fails, the previous map stays in use rather than leaving none.
    if (map == nullptr)
        return;
    delete shaderMap;
    shaderMap = map;
}

void zMaterial::Setup()
{
    zModuleTagScope module(1);
    // With a debug channel set and an active stage feeding it, the material is rewritten to draw
    // only that texture as plain colour: every stage off, the stage moved to slot 0 as Color,
    // white diffuse, black specular and no shader. The change is kept.
    if (GlobalDebugChannel >= 0 && GlobalDebugChannel < ChannelCount) {
        CheckStages();
        const zTextureStage* shown = channels[GlobalDebugChannel];
        if (shown != nullptr && shown->active) {
            // Copied by value before the loop, because shown points into stages and may be slot 0
            // itself.
            const zTextureStage kept = *shown;
            for (zTextureStage& stage : stages)
                stage.active = 0;
            stages[0] = kept;
            stages[0].active = 1;
            stages[0].channel = ChannelColor;
            diffuse = white;
            specular = black;
            shader.Clear();
        }
    }
    zRenderer* renderer = core != nullptr ? core->renderer : nullptr;
    if (renderer != nullptr)
        renderer->SetupMaterial(this);
    // Run again because the debug rewrite may have moved a stage into slot 0, which leaves the
    // channel table pointing at the wrong stages.
    CheckStages();
    transparent = ComputeTransparency() ? 1 : 0;
    // The geometry's set-up may have added flags (vertex colours, skinning)
    // since the map was made.
    RegenerateShaderMap();
    if (renderer != nullptr)
        renderer->UpdateMaterial(this);
}

void zMaterial::Free()
{
    delete shaderMap;
    shaderMap = nullptr;
    explicitShaderMap = 0;
    generatedShaderMap = 0;
    if (core != nullptr && core->renderer != nullptr)
        core->renderer->FreeMaterial(this);
    rendererData = nullptr;
    // The names are cleared after FreeMaterial, so the renderer still sees them while it releases
    // its record.
    shader.Clear();
    name.Clear();
}

namespace {

// Two maps compare by their written text; a map that yields no tag gives an empty string.
std::string ShaderMapText(const zShaderMap& map)
{
    std::string text;
    // AsMetaTag hands over a new tag, so it is released here.
    std::unique_ptr<zMetaTag> tag(map.AsMetaTag(nullptr));
    if (tag != nullptr)
        zMetaParser::SaveTag(text, nullptr, tag.get(), 0);
    return text;
}

} // namespace

void zMaterial::AppendContent(std::string& out) const
{
    // Derived values (transparency, channel table, UV maps used) follow from
    // these and are left out, so that an updated and a fresh copy agree.
    AppendBytes(out, physicMaterial);
    // The length goes in before the characters so that field boundaries stay unambiguous and
    // different shader names cannot run into the colours that follow.
    AppendBytes(out, shader.GetLength());
    if (!shader.IsEmpty())
        out.append(shader.Get(), size_t(shader.GetLength()));
    for (const zColor* colour : {&diffuse, &specular, &selfIllumination, &ambient})
        AppendBytes(out, *colour);
    for (float value : {glossiness, opacity, reflection, ior, maxSmoothingAngle})
        AppendBytes(out, value);
    AppendBytes(out, flags);
    // A map counts by its content, and only where it differs from the map the
    // other fields generate: so a generated map, a written and read copy of
    // one, and no map at all agree.
    if (shaderMap != nullptr) {
        const std::string text = ShaderMapText(*shaderMap);
        std::unique_ptr<zShaderMap> generated(AsShaderMap());
        // When no map can be generated, a present map always counts.
        if (generated == nullptr || ShaderMapText(*generated) != text) {
            // Size-prefixed for the same reason as the shader name.
            AppendBytes(out, text.size());
            out += text;
        }
    }
    for (const zTextureStage& stage : stages) {
        AppendBytes(out, stage.active);
        AppendBytes(out, stage.channel);
        // The texture counts by its address: two stages sharing one loaded texture agree, while
        // separately loaded copies of one file do not. A deleted texture counts as none.
        AppendBytes(out, stage.texture.Get());
        AppendBytes(out, stage.uvSource);
        AppendBytes(out, stage.matrix.m);
        AppendBytes(out, stage.wrapU);
        AppendBytes(out, stage.wrapV);
        AppendBytes(out, stage.uvIndex);
        AppendBytes(out, stage.operation);
    }
}

int32_t zMaterial::ComputeChecksum() const
{
    std::string content;
    AppendContent(content);
    // FNV-1a: cheap, and every byte of the content moves the result.
    uint32_t hash = 2166136261u;
    for (char byte : content) {
        hash ^= uint8_t(byte);
        hash *= 16777619u;
    }
    return int32_t(hash);
}

bool zMaterial::IsEquivalent(const zMaterial& other) const
{
    std::string mine;
    std::string theirs;
    AppendContent(mine);
    other.AppendContent(theirs);
    // Byte-exact, so this agrees with ComputeChecksum on equal materials.
    return mine == theirs;
}

bool zMaterial::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    if (tag == nullptr || tag->GetName() != "Material") {
        LogError("zMaterial::FromMetaTag") << "Could not parse material. Root tag id is incorrect ("
                                           << (tag != nullptr ? tag->GetName().Get() : nullptr) << ").\n";
        return false;
    }
    // Fields the tag leaves out take their defaults. Reset keeps the name, the shader name and the
    // physic material, so these hold earlier values unless the tag gives them.
    Reset();
    zLinkedListCursor cursor;
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        const zString& childName = child->GetName();
        if (childName == "Id") {
            name.Assign(child->GetString());
        } else if (childName == "Diffuse") {
            diffuse.FromMetaTag(document, child);
        } else if (childName == "Specular") {
            specular.FromMetaTag(document, child);
        } else if (childName == "Self") {
            selfIllumination.FromMetaTag(document, child);
        } else if (childName == "Ambient") {
            ambient.FromMetaTag(document, child);
        } else if (childName == "Glossiness") {
            const float value = child->GetFloat();
            // Clamped to [MinGlossiness, MaxGlossiness]: 20 becomes 16, and 0 becomes 0.0001.
            glossiness = value < MinGlossiness ? MinGlossiness : value > MaxGlossiness ? MaxGlossiness : value;
        } else if (childName == "Reflection") {
            reflection = child->GetFloat();
        } else if (childName == "IOR") {
            ior = child->GetFloat();
        } else if (childName == "MaxSmoothingAngle") {
            maxSmoothingAngle = child->GetFloat();
        } else if (childName == "Opacity") {
            opacity = child->GetFloat();
        } else if (childName == "ShaderLibrary") {
            // Only loaded here; the library name is not stored. AsMetaTag recovers it from the
            // renderer's shader record.
            if (core != nullptr && core->renderer != nullptr && child->GetString() != nullptr)
                core->renderer->LoadShaderLibrary(child->GetString(), nullptr);
        } else if (childName == "Shader") {
            shader.Assign(child->GetString());
        } else if (childName == "PhysicMaterial") {
            physicMaterial.FromMetaTag(document, child);
        } else if (childName == "RenderMask") {
            ReadRenderMask(document, child);
        } else if (childName == "ShaderMap") {
            zShaderMap* map = new (std::nothrow) zShaderMap();
            // The map's errors name the material, whose "Id" may come later.
            const zMetaTag* id = tag->GetTag("Id", document);
            const char* owner = id != nullptr && id->GetString() != nullptr ? id->GetString() : name.Get();
            // A later "ShaderMap" replaces an earlier one; a failed read keeps the existing map.
            if (map != nullptr && map->FromMetaTag(core, document, child, owner)) {
                delete shaderMap;
                shaderMap = map;
                explicitShaderMap = 1;
            } else {
                delete map;
            }
        } else if (childName == "TextureStage") {
            ReadStage(document, child);
        } else {
            LogWarning("zMaterial::FromMetaTag") << "Unknown tag '" << childName << "' in <Material>.\n";
        }
    }
    // Reset cleared generatedShaderMap, so Update makes no map here. The map below is generated
    // only after the stages are checked and transparency is known.
    Update();
    // Only when no tag supplied a map; reading decides once whether this map is regenerated later.
    if (shaderMap == nullptr) {
        shaderMap = AsShaderMap();
        generatedShaderMap = shaderMap != nullptr ? 1 : 0;
    }
    return true;
}

void zMaterial::ReadRenderMask(const zMetaFile* document, const zMetaTag* tag)
{
    // Replaced, not merged: with several "RenderMask" tags, the last one wins.
    flags = 0;
    zLinkedListCursor cursor;
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        bool known = false;
        for (const FlagName& entry : renderFlagNames) {
            if (child->GetName() == entry.name) {
                flags |= entry.flag;
                known = true;
                break;
            }
        }
        if (!known) {
            LogWarning("zMaterial::FromMetaTag") << "Unknown tag '" << child->GetName() << "' in material '" << name
                                                 << "'.\n";
        }
    }
}

void zMaterial::ReadStage(const zMetaFile* document, const zMetaTag* tag)
{
    const zMetaTag* indexTag = tag->GetTag("Index;", document);
    // The index must be an integer tag; otherwise the whole stage is skipped.
    if (indexTag == nullptr || indexTag->GetType() != zMetaTag::TypeInteger) {
        LogWarning("zMaterial::FromMetaTag") << "Illegal index tag type in material '" << name << "'.\n";
        return;
    }
    const int32_t index = indexTag->GetInteger();
    if (index < 0 || index >= StageCount) {
        LogWarning("zMaterial::FromMetaTag") << "Illegal texture stage index " << index << " in material '" << name
                                             << "'.\n";
        return;
    }
    // Only active and operation are reset. Texture, wraps and UV keep what Reset or an earlier
    // stage tag with the same index left.
    zTextureStage& stage = stages[index];
    stage.active = 0;
    stage.operation = OperatorNone;

    // The channel is read before the children, so LoadStageTexture knows it whatever order
    // "Texture" and "Channel" come in.
    const zMetaTag* channelTag = tag->GetTag("Channel;", document);
    if (channelTag == nullptr) {
        stage.channel = ChannelDiffuse;
    } else {
        // An unknown name keeps the stage's current channel.
        const int32_t channel = FindName(channelNames, ChannelCount, channelTag->GetString());
        if (channel >= 0) {
            stage.channel = channel;
        } else {
            LogWarning("zMaterial::FromMetaTag") << "Unknown channel for texture stage " << index << " of material '"
                                                 << name << "'.\n";
        }
    }

    zLinkedListCursor cursor;
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        const zString& childName = child->GetName();
        if (childName == "Texture") {
            stage.texture = LoadStageTexture(child->GetString(), stage.channel);
        } else if (childName == "Active") {
            // Anything that is not a nonzero number leaves the stage inactive, and so does a
            // missing "Active".
            stage.active = child->IsNumber() && child->GetFloat() != 0.0f ? 1 : 0;
        } else if (childName == "UV") {
            // 25 is out of range on purpose: the stage check refuses it.
            const int32_t uv = child->GetType() == zMetaTag::TypeInteger ? child->GetInteger() : 25;
            // Values outside int8_t also become 25 instead of wrapping; 300, for example, would
            // otherwise wrap to 44, a silently wrong index.
            stage.uvIndex = int8_t(uv < -128 || uv > 127 ? 25 : uv);
        } else if (childName == "NoWrapU") {
            stage.wrapU = 0;
        } else if (childName == "NoWrapV") {
            stage.wrapV = 0;
        } else if (childName == "Operator") {
            // Other text leaves OperatorNone.
            const char* text = child->GetString();
            if (text != nullptr && std::strcmp(text, "Multiply") == 0)
                stage.operation = OperatorMultiply;
            else if (text != nullptr && std::strcmp(text, "Add") == 0)
                stage.operation = OperatorAdd;
        } else if (childName == "UVSource") {
            const int32_t source = FindName(uvSourceNames, 4, child->GetString());
            // Rejects both -1 (no match) and 0, whose null entry can never match.
            if (source > 0) {
                stage.uvSource = source;
            } else {
                LogWarning("zMaterial::FromMetaTag") << "Unknown UV source for texture stage " << index
                                                     << " of material '" << name << "'.\n";
            }
        }
    }
}

zTexture* zMaterial::LoadStageTexture(const char* path, int32_t channel) const
{
    if (core == nullptr || path == nullptr)
        return nullptr;
    zTexture* texture = core->LoadTexture(path, true, true, 0.5f, true);
    if (texture == nullptr)
        return nullptr;
    // Normal maps are marked for the renderer and kept sharper than other
    // textures; reflections a little sharper.
    if (channel == ChannelNormal) {
        texture->flags |= TextureFlagNormalMap;
        texture->priority += 0.25f;
    } else if (channel == ChannelReflection) {
        texture->priority += 0.1f;
    }
    return texture;
}

zMetaTag* zMaterial::AsMetaTag(zLinkedListId* list)
{
    zMetaTag* root = zMetaTag::NewRoot("Material", "zMaterial::AsMetaTag",
                                       {"Could not serialize material '", name.Get(), "'. Failed to create root tag.\n"});
    if (root == nullptr)
        return nullptr;
    // Written even when empty, so the geometry can still look the material up by it.
    root->CreateString("Id", name.Get() != nullptr ? name.Get() : "");
    if (ColourDiffers(diffuse, white))
        diffuse.AddMetaTag(root, "Diffuse");
    if (ColourDiffers(specular, white))
        specular.AddMetaTag(root, "Specular");
    if (ColourDiffers(ambient, white))
        ambient.AddMetaTag(root, "Ambient");
    if (ColourDiffers(selfIllumination, black))
        selfIllumination.AddMetaTag(root, "Self");
    // An exact comparison: any change from the default, however small, is written.
    if (glossiness != 0.4f)
        root->CreateFloat("Glossiness", glossiness);
    if (opacity != 1.0f)
        root->CreateFloat("Opacity", opacity);
    if (reflection != 0.0f)
        root->CreateFloat("Reflection", reflection);
    if (ior != 1.0f)
        root->CreateFloat("IOR", ior);
    if (maxSmoothingAngle != 0.0f)
        root->CreateFloat("MaxSmoothingAngle", maxSmoothingAngle);
    // The physic material is always written, defaults included.
    root->AddChild(physicMaterial.AsMetaTag(list));

    if (flags != 0) {
        zMetaTag* mask = root->CreateChild("RenderMask");
        if (mask == nullptr) {
            LogWarning("zMaterial::AsMetaTag") << "Could not serialize material '" << name << "' render word.\n";
        } else {
            // FlagSkinned has no name, so it is never written and a re-read material loses it
            // until set-up adds it again.
            for (int i = 0; i < writtenFlagNames; ++i) {
                if ((flags & renderFlagNames[i].flag) != 0)
                    mask->CreateChild(renderFlagNames[i].name);
            }
        }
    }
    if (!shader.IsEmpty()) {
        // Null when there is no renderer or the shader is unknown, and then no library is written.
        const zShaderRecord* record = core != nullptr && core->renderer != nullptr
            ? core->renderer->shaders.FindAs<zShaderRecord>(shader)
            : nullptr;
        if (record != nullptr && record->library != nullptr && !record->library->value.IsEmpty())
            root->CreateString("ShaderLibrary", record->library->value.Get());
        root->CreateString("Shader", shader.Get());
    }
    // A generated map is written too. Reading it back marks it explicit, so that copy is no longer
    // regenerated; AppendContent still counts it as equal to the generated one.
    if (shaderMap != nullptr)
        root->AddChild(shaderMap->AsMetaTag(list));
    for (int32_t index = 0; index < StageCount; ++index) {
        // Stages without a texture are not written even when active, so they do not survive a
        // write and read.
        if (stages[index].texture == nullptr)
            continue;
        zMetaTag* stageTag = StageAsMetaTag(index);
        if (stageTag == nullptr) {
            LogWarning("zMaterial::AsMetaTag") << "Could not serialize a texture stage in material '" << name
                                               << "'.\n";
            continue;
        }
        root->AddChild(stageTag);
    }
    return root;
}

zMetaTag* zMaterial::StageAsMetaTag(int32_t index) const
{
    const zTextureStage& stage = stages[index];
    zMetaTag* tag = new (std::nothrow) zMetaTag("TextureStage");
    if (tag == nullptr)
        return nullptr;
    tag->CreateInteger("Index", index);
    if (stage.active)
        tag->CreateInteger("Active", 1);
    // texture is non-null here because AsMetaTag skips stages without one.
    tag->CreateString("Texture", stage.texture->id.Get() != nullptr ? stage.texture->id.Get() : "");
    // -1 is the default and is left out.
    if (stage.uvIndex != -1)
        tag->CreateInteger("UV", stage.uvIndex);
    if (!stage.wrapU)
        tag->CreateChild("NoWrapU");
    if (!stage.wrapV)
        tag->CreateChild("NoWrapV");
    if (stage.operation == OperatorMultiply)
        tag->CreateString("Operator", "Multiply");
    else if (stage.operation == OperatorAdd)
        tag->CreateString("Operator", "Add");
    const char* channelName = GetMaterialChannelName(stage.channel);
    if (channelName == nullptr) {
        LogWarning("zMaterial::AsMetaTag") << "Bogus channel in texture stage " << index << " material '" << name
                                           << "'.\n";
    } else if (stage.channel != ChannelDiffuse) {
        tag->CreateString("Channel", channelName);
    }
    // UVMap is left out because it is the stage default; the two other sources are written by
    // name.
    if (stage.uvSource < UVSourceUVMap || stage.uvSource > UVSourceFrontMap) {
        LogWarning("zMaterial::AsMetaTag") << "Bogus channel in texture stage " << index << " material '" << name
                                           << "'.\n";
    } else if (stage.uvSource != UVSourceUVMap) {
        tag->CreateString("UVSource", uvSourceNames[stage.uvSource]);
    }
    return tag;
}
