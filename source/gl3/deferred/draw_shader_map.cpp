// The shader-map route of the item draw: a batch drawn with the program a
// material's shader map compiled to, its textures, coordinate sets, uniforms,
// tangent frame and skin palette.

#include "core/camera/zCamera.h"
#include "core/material/zMaterial.h"
#include "core/object/zObject.h"
#include "core/resource/zTexture.h"
#include "core/shader/zShaderBlocks.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/system/zLogStream.h"
#include "gl3/common/zGL3Rules.h"
#include "gl3/system/zGL3Renderer.h"

#include <cstdint>
#include <cstring>

namespace {

// Turns a byte offset into the pointer form that glVertexPointer, glTexCoordPointer,
// glVertexAttribPointer_ and glDrawElements take. While a buffer object is bound, GL reads that
// pointer as an offset into the buffer, not as an address.
const void* Offset(int32_t bytes)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(bytes));
}

} // namespace

// Maps a palette entry to a matrix in two steps: entry indexes the batch's boneIds, and that id
// indexes the object's skinMatrices. A missing array, an entry outside 0..boneCount-1, or an id at
// or past the object's boneCount gives identity instead. For example, entry 2 with boneIds[2] = 7
// on an object with boneCount 5 returns identity.
const zMatrix4& zGL3Renderer::SkinPaletteMatrix(const zObject* object, const zGL3Batch& batch, int32_t entry)
{
    // Returned by reference, so it is static and outlives the call.
    static const zMatrix4 identity;
    if (object == nullptr || object->skinMatrices == nullptr || batch.boneIds == nullptr || entry < 0 ||
        entry >= batch.boneCount)
        return identity;
    const uint32_t bone = batch.boneIds[entry];
    return bone < object->boneCount ? object->skinMatrices[bone] : identity;
}

// Makes the map's program current, then feeds it in order: its texture units, the batch's
// coordinate sets, then its uniform list. With no map or no compiled program it changes no GL
// state.
void zGL3Renderer::UseShaderMap(const CompiledRenderMap* map, const zGL3Batch* batch)
{
    if (map == nullptr || map->program == nullptr)
        return;
    const GLhandleARB program = map->program->program;
    glUseProgramObject_(program);
    // Slots are packed from 0. The first slot with a negative location ends the scan, so every
    // slot after a gap is ignored. Slot n always uses texture unit n.
    for (int32_t slot = 0; slot < CompiledRenderMap::MaxTextures && map->textures[slot].location >= 0; ++slot) {
        const CompiledRenderMap::TextureSlot& entry = map->textures[slot];
        glActiveTexture_(GL_TEXTURE0_ARB + GLenum(slot));
        // A slot whose texture has no renderer data has 2D texturing turned off on its unit,
        // rather than showing whatever that unit last held.
        if (entry.texture != nullptr && entry.texture->rendererData != nullptr) {
            // unitState records what was set on each unit, for ResetTextureUnits at the end of the
            // draw.
            unitState[slot] |= UnitBound;
            glUniform1i_(entry.location, slot);
            glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(entry.texture->rendererData)->name);
            // wrap[slot] holds one flag for S and one for T: nonzero repeats, zero clamps to the
            // edge.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, map->wrap[slot][0] != 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, map->wrap[slot][1] != 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            glEnable(GL_TEXTURE_2D);
            ++stateChanges;
        } else {
            glDisable(GL_TEXTURE_2D);
        }
    }
    // Puts the active unit back to 0, so texture calls made after this one land on unit 0.
    glActiveTexture_(GL_TEXTURE0_ARB);
    if (batch != nullptr) {
        // There are up to three coordinate sets. A set is wired only when the map asks for it and
        // the batch stores it, where a negative byte offset means the batch does not. The set
        // index also serves as the client texture unit.
        for (int32_t set = 0; set < 3; ++set) {
            if (map->uvSets[set] == 0 || batch->uvSets[set] < 0)
                continue;
            glClientActiveTexture_(GL_TEXTURE0_ARB + GLenum(set));
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            // Two tightly packed floats per vertex, starting at the set's byte offset in the bound
            // vertex buffer.
            glTexCoordPointer(2, GL_FLOAT, 0, Offset(batch->uvSets[set]));
            unitState[set] |= UnitCoordArray;
        }
        // Leaves the client unit at 0 for later client-state calls.
        glClientActiveTexture_(GL_TEXTURE0_ARB);
    }
    // The uniform list is a chain of nodes. Each node's value array is read according to its block
    // type.
    for (auto* node = map->uniforms.GetFirst(); node != nullptr; node = node->next) {
        const auto* uniform = static_cast<const RenderMapUniform*>(node);
        const float* v = uniform->value;
        switch (uniform->blockType) {
        case ShaderBlockConstant:
            // The component count follows the value type. Any other value type sends nothing.
            switch (uniform->valueType) {
            case zShaderValue::Float: glUniform1f_(uniform->location, v[0]); break;
            case zShaderValue::Vector2: glUniform2f_(uniform->location, v[0], v[1]); break;
            case zShaderValue::Vector3: glUniform3f_(uniform->location, v[0], v[1], v[2]); break;
            case zShaderValue::Vector4: glUniform4f_(uniform->location, v[0], v[1], v[2], v[3]); break;
            default: break;
            }
            break;
        case ShaderBlockColor: glUniform4f_(uniform->location, v[0], v[1], v[2], v[3]); break;
        // Without a camera, the world +z axis is sent.
        case ShaderBlockViewVector: {
            // The camera's z axis (third row of its world matrix).
            const zVector axis = camera != nullptr ? camera->worldMatrix.GetRow(2) : zVector(0.0f, 0.0f, 1.0f);
            glUniform3f_(uniform->location, axis.x, axis.y, axis.z);
            break;
        }
        // The engine clock, as the ray tracer reads it: it follows the clock
        // scale and the fixed step, and runs on past 2^32 ticks.
        case ShaderBlockClock: glUniform1f_(uniform->location, GetEngineSeconds()); break;
        // An unknown block type only logs a warning, so that uniform keeps whatever value the
        // program last had.
        default:
            LogWarning("zGL3Renderer::UseShaderMap")
                << "Unsupported uniform type ('" << uniform->blockType << "').\n";
            break;
        }
    }
}

// Draws one indexed batch with the map's program. Positions sit at byte 0 of the vertex buffer.
// Colours, normals, tangents, bitangents, bone indices and weights are byte offsets into that same
// buffer, where negative means absent. Everything enabled here is undone before returning: buffers
// unbound, program 0, texture units reset.
void zGL3Renderer::DrawShaderMapBatch(zObject* object, const zGL3Batch& batch, zMaterial* material,
                                      const CompiledRenderMap* map, int32_t mode)
{
    // The velocity and shadow-caster passes feed positions only. They skip colours, normals and
    // the tangent frame.
    const bool attributes = mode != GL3PassVelocity && mode != GL3PassShadowCasters;
    glBindBuffer_(GL_ARRAY_BUFFER_ARB, batch.vertexBuffer);
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, batch.indexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, Offset(0));
    if (attributes && batch.colours >= 0) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, Offset(batch.colours));
    }
    if (attributes && batch.normals >= 0) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, Offset(batch.normals));
    }
    // Material state is applied first, so the program and texture binds from UseShaderMap are the
    // ones left in force for the draw.
    if (material != nullptr)
        ApplyMaterialState(material);
    UseShaderMap(map, &batch);

    const zGL3ShaderRecord* program = map->program;
    // At most four generic attributes can be enabled: tangent, bitangent, skin id and skin weight.
    // Their locations are kept so they can be disabled after the draw.
    GLint enabled[4] = {-1, -1, -1, -1};
    int32_t enabledCount = 0;
    auto enable = [&](GLint location, GLint size, GLenum type, GLboolean normalise, int32_t offset) {
        // A negative location, an absent stream or a missing entry point leaves that one attribute
        // off without affecting the others.
        if (location < 0 || offset < 0 || glEnableVertexAttribArray_ == nullptr)
            return;
        glEnableVertexAttribArray_(GLuint(location));
        glVertexAttribPointer_(GLuint(location), size, type, normalise, 0, Offset(offset));
        enabled[enabledCount++] = location;
    };
    // The tangent frame is fed only outside the attribute, velocity and shadow-caster passes.
    const bool tangentPass = mode != GL3PassAttributes && attributes;
    if (tangentPass && batch.tangents >= 0 && program->tangentLocation >= 0) {
        enable(program->tangentLocation, 3, GL_FLOAT, GL_FALSE, batch.tangents);
        // The bitangent depends on the tangent test above. Within it, enable still skips the
        // bitangent alone if its own location or offset is negative.
        enable(program->bitangentLocation, 3, GL_FLOAT, GL_FALSE, batch.bitangents);
    }
    // Skinning moves the position every pass computes, so every pass whose
    // program reads the palette gets it.
    if (batch.boneCount > 0 && batch.boneIndices >= 0 && program->skinIdLocation >= 0) {
        // Four unnormalised signed bytes of bone index per vertex, and four float weights.
        enable(program->skinIdLocation, 4, GL_BYTE, GL_FALSE, batch.boneIndices);
        enable(program->skinWeightLocation, 4, GL_FLOAT, GL_FALSE, batch.boneWeights);
        // Caps the upload at SkinPaletteSize. A batch with more bones sends only its first
        // SkinPaletteSize matrices.
        const int32_t entries = batch.boneCount < SkinPaletteSize ? batch.boneCount : SkinPaletteSize;
        // The palette is assembled in the batch's own float array, 16 floats per entry, and sent
        // in one call. GL_TRUE makes GL transpose each matrix as it uploads.
        if (batch.skinMatrices != nullptr && batch.boneIds != nullptr) {
            for (int32_t i = 0; i < entries; ++i)
                std::memcpy(batch.skinMatrices + size_t(i) * 16, SkinPaletteMatrix(object, batch, i).m,
                            16 * sizeof(float));
            // The location is looked up by name on every draw. A program without skin_mtx gets no
            // upload.
            const GLint location = glGetUniformLocation_(program->program, "skin_mtx");
            if (location >= 0)
                glUniformMatrix4fv_(location, entries, GL_TRUE, batch.skinMatrices);
        }
    }
    // Indices are 16-bit and start at offset 0 of the bound index buffer. indexCount counts
    // indices, not triangles.
    glDrawElements(GL_TRIANGLES, batch.indexCount, GL_UNSIGNED_SHORT, Offset(0));
    for (int32_t i = 0; i < enabledCount; ++i)
        glDisableVertexAttribArray_(GLuint(enabled[i]));
    // These arrays are disabled whether or not they were enabled, which GL allows.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    ResetTextureUnits(0);
    glUseProgramObject_(0);
}
