// Skinned meshes posed by their bones in every picture the renderer draws,
// read back from the frame: lit by their posed normals and tangent frames,
// posed in safe mode, casting posed shadows, and vertices without weights
// left where the mesh puts them. A posed face is compared with the same face
// built where the pose puts it, unskinned.

#include "GL3TestSupport.h"

#include "core/shader/zShaderMap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int32_t Width = 96;
constexpr int32_t Height = 72;

// A square of half-size h centred at `centre`, wound clockwise as seen from
// the side its normal points to, every corner moved by `bone` alone (-1: no
// weights at all, four zeros).
struct Face {
    zVector centre;
    zVector normal;
    zVector up;
    float h;
    int32_t bone;
};

// One vertex per corner, so each face keeps its own normal, UVs (0,0) to
// (1,1) over each face; a skin of `bones` bones when bones > 0.
zGeometry* MakeFaces(Tavrin& core, const std::vector<Face>& faces, int32_t bones)
{
    zGeometry* g = zGeometry::New(&core, nullptr);
    const uint32_t count = uint32_t(faces.size() * 4);
    g->vertexCount = count;
    g->vertices = new zVector[count];
    g->vertexNormals = new zVector[count];
    g->bindingCount = count;
    g->bindingIndices = new int32_t[count];
    g->uvSetCount = 1;
    g->uvSets[0] = new zUV[count];
    g->polygonCount = uint32_t(faces.size());
    g->polygons = new zPolygon[faces.size()];
    if (bones > 0) {
        g->boneCount = bones;
        g->boneIds = new zString[size_t(bones)];
        g->skinWeights = new zSkinWeight[count];
    }
    const float su[4] = {-1, -1, 1, 1};
    const float sv[4] = {-1, 1, 1, -1};
    for (size_t f = 0; f < faces.size(); ++f) {
        const Face& face = faces[f];
        const zVector forward(-face.normal.x, -face.normal.y, -face.normal.z);
        const zVector& up = face.up;
        const zVector right(up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                            up.x * forward.y - up.y * forward.x);
        for (int i = 0; i < 4; ++i) {
            const uint32_t v = uint32_t(f * 4 + size_t(i));
            g->vertices[v] = zVector(face.centre.x + (right.x * su[i] + up.x * sv[i]) * face.h,
                                     face.centre.y + (right.y * su[i] + up.y * sv[i]) * face.h,
                                     face.centre.z + (right.z * su[i] + up.z * sv[i]) * face.h);
            g->vertexNormals[v] = face.normal;
            g->bindingIndices[v] = int32_t(v);
            g->uvSets[0][v] = zUV{su[i] > 0.0f ? 1.0f : 0.0f, sv[i] > 0.0f ? 1.0f : 0.0f};
            if (g->skinWeights != nullptr && face.bone >= 0)
                g->skinWeights[v] = zSkinWeight{{1.0f, 0.0f, 0.0f, 0.0f}, {uint16_t(face.bone), 0, 0, 0}};
            else if (g->skinWeights != nullptr)
                g->skinWeights[v] = zSkinWeight{{0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}};
        }
        g->polygons[f].vertexCount = 4;
        g->polygons[f].indices = g->bindingIndices + f * 4;
    }
    g->AllocateMaterials(1, true);
    g->materials[0]->name = "skin";
    g->materials[0]->flags = zMaterial::FlagLit | zMaterial::FlagSmoothing;
    return g;
}

// The six faces of a cube of half-size h around c.
std::vector<Face> CubeFaces(const zVector& c, float h, int32_t bone)
{
    std::vector<Face> faces;
    const zVector axes[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (const zVector& n : axes) {
        const zVector up = n.y != 0.0f ? zVector(0, 0, 1) : zVector(0, 1, 0);
        faces.push_back({zVector(c.x + n.x * h, c.y + n.y * h, c.z + n.z * h), n, up, h, bone});
    }
    return faces;
}

// A single-colour texture of 4 x 4 texels (RGBA, red in the lowest byte).
zTexture* PlainTexture(Tavrin& core, zGL3Renderer& renderer, uint32_t rgba)
{
    zTexture* texture = zTexture::New(&core, nullptr, 0, 0, false, 0.5f);
    texture->flags |= GL3TextureRaw;
    texture->picture.AllocAs(4, 4, PixelFormatABGR32);
    auto* texels = reinterpret_cast<uint32_t*>(texture->picture.pixels);
    std::fill(texels, texels + 16, rgba);
    renderer.SetupTexture(texture);
    return texture;
}

// Turns +x to -z about y, then moves by (0, 0, 5): a face of normal +x at the
// origin becomes a face towards the camera 5 units ahead.
zMatrix4 TurnTowardsTheCamera()
{
    zMatrix4 m;
    const float rows[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 5, 0, 0, 0, 1};
    std::copy(rows, rows + 16, m.m);
    return m;
}

// A renderer in either frame, a camera at the origin looking along +z and a
// point lamp just in front of it; Show puts skinned geometries in the scene.
class SkinScene : public GLRendererTest {
protected:
    virtual bool SafeMode() const { return false; }
    virtual uint32_t Effects() const { return 0; }

    void SetUp() override
    {
        GLRendererTest::SetUp();
        // The objects bind their skins after the geometries are set up.
        renderer->freeCpuCopies = 0;
        renderer->optionFlags |= zGL3Renderer::OptionUseFloatTarget;
        renderer->effectFlags |= Effects();
        if (SafeMode())
            renderer->optionFlags |= zGL3Renderer::OptionDisableShader;
        ASSERT_TRUE(Open(Width, Height));
        ASSERT_EQ((renderer->optionFlags & zGL3Renderer::OptionDisableShader) != 0, SafeMode());
        camera = std::make_unique<zCamera>(&core);
        camera->UpdateWorldMatrix();
        lamp = std::make_unique<zLight>(&core);
        lamp->type = zLight::TypePoint;
        lamp->position = zVector(0.0f, 0.0f, 1.0f);
        lamp->range = 0.0f;
        lamp->UpdateWorldMatrix();
        renderer->SetupLight(lamp.get());
        source.lights = {lamp.get()};
        source.ambient[0] = source.ambient[1] = source.ambient[2] = 0.15f;
        renderer->propertyCallback = &LightSource::Callback;
        renderer->propertyContext = &source;
    }
    void TearDown() override
    {
        objects.clear();
        lamp.reset();
        GLRendererTest::TearDown();
    }

    // Sets the geometry up (with the material's shader map as a file gives
    // it) and shows it by a new object at the origin, its skin bound.
    zObject* Show(zGeometry* g)
    {
        g->materials[0]->shaderMap = g->materials[0]->AsShaderMap();
        g->Setup();
        auto object = std::make_unique<zObject>(&core);
        object->SetGeometry(g, true);
        object->UpdateWorldMatrix();
        objects.push_back(std::move(object));
        return objects.back().get();
    }

    std::vector<uint8_t> Frame()
    {
        renderer->Clear(0.0f, 0.0f, 0.0f, 1.0f, 0);
        renderer->camera = camera.get();
        renderer->ApplyCamera();
        renderer->ResetItemStack();
        for (auto& o : objects)
            o->PushToRenderer();
        renderer->RenderQueue();
        return ReadBack(Width, Height);
    }

    // The colour where a world point shows.
    std::vector<int> At(const std::vector<uint8_t>& image, const zVector& p) const
    {
        zVector eye = p.Transform(camera->inverseWorldMatrix);
        eye.w = 1.0f;
        zVector clip;
        renderer->projectionMatrix.TransformArray4(&clip, &eye, 1);
        const int32_t x = std::clamp(int32_t((clip.x / clip.w + 1.0f) * 0.5f * Width), 0, Width - 1);
        const int32_t y = std::clamp(int32_t((clip.y / clip.w + 1.0f) * 0.5f * Height), 0, Height - 1);
        const uint8_t* c = &image[(size_t(y) * Width + size_t(x)) * 3];
        return {c[0], c[1], c[2]};
    }

    std::vector<std::unique_ptr<zObject>> objects;
    std::unique_ptr<zCamera> camera;
    std::unique_ptr<zLight> lamp;
    LightSource source;
};

// The scene in the frame a table case names.
template <class Case> class EitherFrame : public SkinScene, public ::testing::WithParamInterface<Case> {
protected:
    bool SafeMode() const override { return this->GetParam().safeMode; }
};

template <class Case> std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// ---- Posed faces lit as they lie ------------------------------------------

// A face whose bone turns it from the side (normal +x) to the camera and the
// lamp: lit as the same face built there, unskinned, is lit. With a normal
// map tilted towards the texture's u axis, a white specular colour and a
// lamp that lights highlights, the tangent frame must turn with the face too.
struct PoseCase {
    const char* name;
    bool safeMode;
    bool normalMap;
};

void PrintTo(const PoseCase& c, std::ostream* out)
{
    *out << c.name;
}

class PosedFace : public EitherFrame<PoseCase> {
protected:
    void Dress(zGeometry* g)
    {
        zMaterial* material = g->materials[0];
        material->diffuse = {0.3f, 0.8f, 0.3f, 1.0f};
        if (!GetParam().normalMap)
            return;
        // Half way from the face's normal to its u axis: (0.5, 0, 0.87).
        if (tilted == nullptr)
            tilted = PlainTexture(core, *renderer, 0xFFEE80C0u);
        lamp->specularIntensity = 1.0f;
        renderer->UpdateLight(lamp.get());
        material->flags |= zMaterial::FlagNormalMapTangent;
        material->specular = {1.0f, 1.0f, 1.0f, 1.0f};
        material->glossiness = 0.6f;
        zTextureStage& stage = material->stages[0];
        stage.active = 1;
        stage.channel = zMaterial::ChannelNormal;
        stage.texture = tilted;
        stage.uvSource = zMaterial::UVSourceUVMap;
        stage.uvIndex = 0;
        material->Update();
    }

    zTexture* tilted = nullptr;
};

TEST_P(PosedFace, IsLitAsTheSameFaceBuiltWhereThePosePutsIt)
{
    zGeometry* built = MakeFaces(core, {{zVector(0, 0, 5), zVector(0, 0, -1), zVector(0, 1, 0), 1.5f, -1}}, 0);
    Dress(built);
    Show(built);
    const std::vector<uint8_t> reference = Frame();
    objects.clear();

    zGeometry* skinned = MakeFaces(core, {{zVector(0, 0, 0), zVector(1, 0, 0), zVector(0, 1, 0), 1.5f, 0}}, 1);
    Dress(skinned);
    zObject* object = Show(skinned);
    ASSERT_EQ(object->boneCount, 1u);
    object->skinMatrices[0] = TurnTowardsTheCamera();
    const std::vector<uint8_t> posed = Frame();

    const std::vector<int> lit = At(reference, zVector(0, 0, 5));
    ASSERT_GT(lit[1], 150) << "the face built towards the lamp is lit";
    for (const zVector& p : {zVector(0, 0, 5), zVector(-0.8f, 0.7f, 5), zVector(0.9f, -0.6f, 5)}) {
        const std::vector<int> want = At(reference, p), got = At(posed, p);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 6) << "channel " << k << " at " << p.x << ", " << p.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, PosedFace,
                         ::testing::Values(PoseCase{"Deferred", false, false},
                                           PoseCase{"DeferredNormalMapAndSpecular", false, true},
                                           PoseCase{"SafeMode", true, false},
                                           PoseCase{"SafeModeNormalMapAndSpecular", true, true}),
                         CaseName<PoseCase>);

// ---- Vertices without weights ---------------------------------------------

// Two faces towards the camera: the left one without weights, the right one
// moved by bone 0. The unweighted face stays where the mesh puts it in every
// pose, also when the bone carries the rest of the mesh out of view.
struct UnweightedCase {
    const char* name;
    bool safeMode;
    zVector move;
};

void PrintTo(const UnweightedCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnweightedVertices : public EitherFrame<UnweightedCase> {};

TEST_P(UnweightedVertices, StayWhereTheMeshPutsThem)
{
    const UnweightedCase& c = GetParam();
    zGeometry* g = MakeFaces(core,
                             {{zVector(-1.5f, 0, 5), zVector(0, 0, -1), zVector(0, 1, 0), 1.0f, -1},
                              {zVector(1.5f, 0, 5), zVector(0, 0, -1), zVector(0, 1, 0), 1.0f, 0}},
                             1);
    g->materials[0]->diffuse = {0.3f, 0.8f, 0.3f, 1.0f};
    zObject* object = Show(g);
    ASSERT_EQ(object->boneCount, 1u);
    object->skinMatrices[0] = zMatrix4::TranslationMatrix(c.move);
    const std::vector<uint8_t> image = Frame();
    EXPECT_GT(At(image, zVector(-1.5f, 0, 5))[1], 100) << "the unweighted face";
    EXPECT_GT(At(image, zVector(-2.2f, 0.7f, 5))[1], 100) << "the unweighted face's corner";
    const zVector moved(1.5f + c.move.x, c.move.y, 5.0f + c.move.z);
    if (std::fabs(moved.x) < 3.0f) {
        EXPECT_GT(At(image, moved)[1], 100) << "the weighted face where its bone puts it";
    }
    if (c.move.y != 0.0f || c.move.x != 0.0f) {
        EXPECT_LT(At(image, zVector(1.5f, -0.6f, 5))[1], 20) << "the weighted face left its rest place";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, UnweightedVertices,
    ::testing::Values(UnweightedCase{"DeferredRestPose", false, zVector(0, 0, 0)},
                      UnweightedCase{"DeferredMoved", false, zVector(0, 1, 0)},
                      UnweightedCase{"DeferredWeightedFaceOutOfView", false, zVector(60, 0, 0)},
                      UnweightedCase{"SafeModeRestPose", true, zVector(0, 0, 0)},
                      UnweightedCase{"SafeModeMoved", true, zVector(0, 1, 0)},
                      UnweightedCase{"SafeModeWeightedFaceOutOfView", true, zVector(60, 0, 0)}),
    CaseName<UnweightedCase>);

// ---- Posed shadows ---------------------------------------------------------

// A cube over a ground, lit by a shadowed spot light from the side (up at
// (6, 8, 0), aimed at the cube's rest place): its bone carries the cube 2
// units towards the camera, and its shadow goes with it. From its rest place
// the cube would shadow the ground around (-1.4, 0, 0).
class PosedShadow : public SkinScene {
protected:
    uint32_t Effects() const override { return zGL3Renderer::EffectShadowMapping; }

    void SetUp() override
    {
        SkinScene::SetUp();
        camera->position = zVector(0.0f, 6.0f, -9.0f);
        const zVector look(0.0f, 0.0f, 0.0f);
        camera->SetTarget(&look);
        camera->UpdateWorldMatrix();
        lamp->type = zLight::TypeSpot;
        lamp->shadow = zLight::ShadowMap;
        lamp->position = zVector(6.0f, 8.0f, 0.0f);
        const zVector aim(0.0f, 1.5f, 0.0f);
        lamp->SetTarget(&aim);
        lamp->coneAngle = 0.6f;
        lamp->edgeAngle = 0.1f;
        lamp->zNear = 4.0f;
        lamp->zFar = 20.0f;
        lamp->UpdateWorldMatrix();
        renderer->UpdateLight(lamp.get());
    }

    zObject* Show(zGeometry* g, const zColor& diffuse)
    {
        g->materials[0]->diffuse = diffuse;
        return SkinScene::Show(g);
    }

    int Brightness(const std::vector<uint8_t>& image, const zVector& p) const
    {
        const std::vector<int> c = At(image, p);
        return c[0] + c[1] + c[2];
    }
};

TEST_F(PosedShadow, FollowsThePose)
{
    Show(MakeFaces(core, {{zVector(0, 0, 0), zVector(0, 1, 0), zVector(0, 0, 1), 6.0f, -1}}, 0),
         {0.8f, 0.8f, 0.8f, 1.0f});
    zObject* cube = Show(MakeFaces(core, CubeFaces(zVector(0.0f, 1.5f, 0.0f), 0.75f, 0), 1), {0.9f, 0.3f, 0.2f, 1.0f});
    ASSERT_EQ(cube->boneCount, 1u);
    cube->skinMatrices[0] = zMatrix4::TranslationMatrix(zVector(0.0f, 0.0f, -2.0f));
    const std::vector<uint8_t> image = Frame();
    // The ground lit by the ambient term alone.
    const int ambient = 3 * int(0.15f * 0.8f * 255.0f + 0.5f);
    for (const zVector& p : {zVector(-1.4f, 0, -2), zVector(-2.4f, 0, -2.4f)})
        EXPECT_NEAR(Brightness(image, p), ambient, 12) << "in the posed cube's shadow: " << p.x << ", " << p.z;
    for (const zVector& p : {zVector(-1.4f, 0, 0.3f), zVector(-2.4f, 0, 0.6f)})
        EXPECT_GT(Brightness(image, p), ambient + 150) << "where the cube at rest would shadow: " << p.x << ", "
                                                       << p.z;
}

} // namespace
