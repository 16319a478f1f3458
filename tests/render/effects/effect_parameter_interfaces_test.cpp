// The effect parameter interfaces: serials over their byte images, what ApplyParameters sends
// and skips, the matrices, material, textures, lights, after-effect and debug values against
// hand computations, and lights whose agents go between two applies.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXMath.h"
#include "anim/SkeletonInstance.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/K5EffectInstance.h"
#include "render/effects/SerialImage.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/LightType.h"
#include "render/objects/SkinningMatrixCache.h"
#include "support/HeadlessDevice.h"
#include "support/MathExpect.h"
#include "EffectInterfaceFixture.h"

namespace {

using os::d3dx::D3DXMATRIX;
using test::RecordingEffect;
namespace ep = effect_parameters;

using Kind = K5EffectParameterInterface::Kind;

// The angle passed is half the turn: 0.7853982 is a quarter of pi, which makes 90 degrees about y.
// It takes +x to -z and +z to +x; the expected values below rest on this.
const Quaternion kQuarterTurnY = Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), 0.7853982f);

// Multiplies p as a row vector, with the translation in elements 12 to 14. There is no division by
// w, so it suits affine matrices and not a projection.
Vector3 TransformPoint(const std::vector<float>& m, const Vector3& p)
{
    // ASSERT cannot be used in a function that returns a value, so a missing matrix is recorded as
    // a failure and the zero vector is returned before any element is read.
    EXPECT_EQ(m.size(), 16u);
    if (m.size() != 16)
        return Vector3();
    return Vector3(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                   p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
}

// Row by row, the same order in which TransformPoint and the expected lists index the sixteen
// values.
std::vector<float> MatrixValues(const D3DXMATRIX& m) { return std::vector<float>(&m.m[0][0], &m.m[0][0] + 16); }

std::vector<float> IdentityValues()
{
    D3DXMATRIX m;
    os::d3dx::D3DXMatrixIdentity(&m);
    return MatrixValues(m);
}

// Fixture for one agent at (1, 2, 3) drawn with unit scales. Tests edit mBlock or mMaterial, bind
// a kind into mTable, which gathers the values and their serial, and apply the table to an effect
// that records what it is sent.
class InterfaceTest : public ::testing::Test {
protected:
    InterfaceTest()
    {
        // The settings are global, so they are reset before and after each test; otherwise a debug
        // mode set by one test would change the textures and scales of the next.
        RenderSettings::ResetForTests();
        mpAgent = mScene.AddAgent("Guy", Vector3(1, 2, 3));
        mBlock.mpAgent = mpAgent;
        // The block holds a pointer to the material, so a later change to mMaterial takes effect
        // at the next bind without touching the block.
        mBlock.mpTriangleSet = &mMaterial;
        mBlock.mObjectScale = Vector3(1, 1, 1);
        mBlock.mShaderScale = Vector3(1, 1, 1);
    }
    ~InterfaceTest() override
    {
        SkinningMatrixCache::Free();
        RenderSettings::ResetForTests();
    }

    // Binds the kind with the effect's used mask and applies the table.
    bool BindAndApply(RecordingEffect& effect, int kind)
    {
        // Binding gathers the inputs and computes the serial; applying compares that serial with
        // the one bound to the effect. The result is true when something was sent.
        mTable.BindInterface(kind, mBlock, effect.GetUsedParameters());
        return effect.ApplyParameters(&mTable, false);
    }
    // Null until the kind has been bound or created in this table.
    K5EffectParameterInterface* Interface(int kind) { return mTable.mInterfaces[kind]; }

    test::InterfaceScene mScene;
    Agent* mpAgent = nullptr;
    test::TestMaterial mMaterial;
    EffectParameterBlock mBlock;
    RenderObject_Mesh::TriangleSetInstance mTable;
};

// ---- Serials -----------------------------------------------------------------------------------

TEST_F(InterfaceTest, EveryGatheredFieldChangesItsSerialAndEqualInputsGiveEqualSerials)
{
    K5Texture a, b;
    Camera* camera = mScene.MakeCamera("Eye", Vector3(0, 0, -5));
    Agent* other = mScene.AddAgent("Other");
    // Both groups exist from the start. Binding with a group that does not exist leaves the lights
    // and their serial as they were, so the row that changes the group could not pass without
    // "second".
    mScene.Group("default");
    mScene.Group("second");
    LightInstance* lamp = mScene.AddLight("Lamp", LightType::kPoint, Vector3(1, 2, 4));
    SkeletonInstance skeleton;
    D3DMesh* mesh = new D3DMesh();
    // Both handles hold the same mesh under different names. The row that swaps them therefore
    // changes the handle alone, and the serial still has to differ.
    Handle<D3DMesh> meshHandle(String("serial.d3dmesh"), mesh);
    Handle<D3DMesh> otherHandle(String("other.d3dmesh"), mesh);
    mBlock.mhMesh = meshHandle;
    mBlock.mpSkeleton = &skeleton;
    mBlock.mpCamera = camera;
    mBlock.mpTexture = &a;
    // Facing is switched on in the base inputs, since one of the rows changes only the facing
    // type.
    mBlock.mbCameraFacing = true;
    mMaterial.mpDiffuseMap = &a;

    // A row makes one change and names the kind whose serial must follow it. Further kinds may
    // change too: the camera, for one, is an input of both the matrices and the after effect.
    struct Row {
        const char* field;
        int kind;
        std::function<void()> change;
    };
    // Each new value has to differ from the base set at the top of the loop, or the row tests
    // nothing: the lamp goes from z 4 to 5, its dimmer from 1 to 0.5 and its range from 2 to 3.
    // The changes capture by reference and edit the fixture's own objects.
    const std::vector<Row> rows = {
        {"matrices: camera", Kind::kMatrices, [&] { mBlock.mpCamera = nullptr; }},
        {"matrices: agent", Kind::kMatrices, [&] { mBlock.mpAgent = other; }},
        {"matrices: facing type", Kind::kMatrices, [&] { mBlock.mCamFacingType = 1; }},
        {"matrices: object scale", Kind::kMatrices, [&] { mBlock.mObjectScale.z = 2; }},
        {"skinning: skeleton", Kind::kSkinning, [&] { mBlock.mpSkeleton = nullptr; }},
        {"skinning: mesh", Kind::kSkinning, [&] { mBlock.mhMesh = otherHandle; }},
        {"skinning: palette", Kind::kSkinning, [&] { mBlock.mBonePaletteIndex = 1; }},
        {"skinning: shader scale", Kind::kSkinning, [&] { mBlock.mShaderScale.y = 3; }},
        {"material: exponent", Kind::kMaterial, [&] { mMaterial.mEccentricity = 0.25f; }},
        {"material: intensity and reflectivity", Kind::kMaterial, [&] { mMaterial.mReflectivity = 1; }},
        {"material: specular colour", Kind::kMaterial, [&] { mMaterial.mSpecularColor.a = 0.5f; }},
        {"material: bump depth", Kind::kMaterial, [&] { mMaterial.mBumpHeight = 2; }},
        {"textures: diffuse", Kind::kTextures, [&] { mBlock.mpTexture = &b; }},
        {"textures: normal", Kind::kTextures, [&] { mMaterial.mpBumpMap = &b; }},
        {"textures: specular", Kind::kTextures, [&] { mMaterial.mpSpecularMap = &b; }},
        {"textures: reflection", Kind::kTextures, [&] { mMaterial.mpEnvMap = &b; }},
        {"textures: light map", Kind::kTextures, [&] { mMaterial.mpLightMap = &b; }},
        {"textures: ambient", Kind::kTextures, [&] { mMaterial.mpAmbientMap = &b; }},
        {"textures: u offset", Kind::kTextures, [&] { mBlock.mXlateU = 0.5f; }},
        {"textures: v offset", Kind::kTextures, [&] { mBlock.mXlateV = 0.5f; }},
        {"textures: u scale", Kind::kTextures, [&] { mBlock.mScaleU = 2; }},
        {"textures: v scale", Kind::kTextures, [&] { mBlock.mScaleV = 2; }},
        {"textures: rotation", Kind::kTextures, [&] { mBlock.mRotate = 90; }},
        {"lights: agent", Kind::kLights, [&] { mBlock.mpAgent = other; }},
        {"lights: group", Kind::kLights, [&] { mMaterial.mGroup = String("second"); }},
        {"lights: ambient colour", Kind::kLights, [&] { mScene.mScene.mAmbientColor.g = 0.5f; }},
        {"lights: a chosen light's place", Kind::kLights, [&] { lamp->GetNode()->SetLocalPosition(Vector3(1, 2, 5)); }},
        {"lights: a chosen light's colour", Kind::kLights, [&] { lamp->mDimmer = 0.5f; }},
        {"lights: a chosen light's range", Kind::kLights, [&] { lamp->mMaxDistance = 3.0f; }},
        {"after effect: camera", Kind::kAfterEffect, [&] { mBlock.mpCamera = nullptr; }},
        {"after effect: glow", Kind::kAfterEffect, [&] { mMaterial.mGlow = 0.5f; }},
        {"debug: scales", Kind::kDebug, [&] { RenderSettings::Get().mbLightmapsOnly = true; }},
    };
    // Copies to restore from. Assigning back into mBlock and mMaterial keeps their addresses, so
    // the block still points at the material the rows edit.
    const EffectParameterBlock base = mBlock;
    const test::TestMaterial baseMaterial = mMaterial;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        mBlock = base;
        mMaterial = baseMaterial;
        // The ambient colour, the lamp and the render settings are not part of the two copies, so
        // they are put back by hand. A new row that changes something else outside them needs its
        // own reset here.
        mScene.mScene.mAmbientColor = Color(0, 0, 0, 1);
        lamp->GetNode()->SetLocalPosition(Vector3(1, 2, 4));
        lamp->mDimmer = 1.0f;
        lamp->mMaxDistance = 2.0f;
        RenderSettings::ResetForTests();
        uint32_t before[K5EffectParameterInterface::kKindCount];
        for (int kind = 0; kind < K5EffectParameterInterface::kKindCount; ++kind) {
            // This form takes no mask of used parameters, so a field is not left out because some
            // effect does not declare it.
            mTable.BindInterfaceAll(kind, mBlock);
            before[kind] = mTable.mSerials[kind];
            // Equal inputs, equal serials.
            mTable.BindInterfaceAll(kind, mBlock);
            EXPECT_EQ(mTable.mSerials[kind], before[kind]) << kind;
        }
        row.change();
        for (int kind = 0; kind < K5EffectParameterInterface::kKindCount; ++kind) {
            mTable.BindInterfaceAll(kind, mBlock);
            // Only the row's own kind is compared; the others are bound again without a check,
            // because several kinds share inputs.
            if (kind == row.kind) {
                EXPECT_NE(mTable.mSerials[kind], before[kind]);
            }
        }
    }
    mBlock.mhMesh.Clear();
    delete mesh;
}

TEST_F(InterfaceTest, SerialsAreTheSameWhateverTheMemoryHeldBefore)
{
    mScene.Group("default");
    mBlock.mbCameraFacing = false;
    using Maker = K5EffectParameterInterface* (*)(void*);
    // The index is the kind, so the order must follow the enumeration: matrices 0, skinning 1,
    // material 2, textures 3, lights 4, after effect 5, debug 6. A new kind needs a maker at its
    // own index, or the loop below reads past the array.
    const Maker makers[] = {
        [](void* p) -> K5EffectParameterInterface* { return new (p) K5EffectMatricesInterface(); },
        [](void* p) -> K5EffectParameterInterface* { return new (p) K5EffectSkinningInterface(); },
        [](void* p) -> K5EffectParameterInterface* { return new (p) K5EffectMaterialInterface(); },
        [](void* p) -> K5EffectParameterInterface* { return new (p) K5EffectTexturesInterface(); },
        [](void* p) -> K5EffectParameterInterface* { return new (p) K5EffectLightsInterface(); },
        [](void* p) -> K5EffectParameterInterface* { return new (p) K5EffectAfterEffectInterface(); },
        [](void* p) -> K5EffectParameterInterface* { return new (p) K5EffectDebugInterface(); },
    };
    // Placement new does not check the size, so this buffer must stay large enough for the biggest
    // interface and aligned for all of them.
    alignas(64) static unsigned char memory[1024];
    for (int kind = 0; kind < K5EffectParameterInterface::kKindCount; ++kind) {
        uint32_t serials[2];
        // The two patterns are bitwise opposites. A bit that neither construction nor gathering
        // writes, such as one in padding, differs between the passes and would change the serial
        // if it entered the image.
        const unsigned char fills[2] = {0xAA, 0x55};
        for (int i = 0; i < 2; ++i) {
            std::memset(memory, fills[i], sizeof memory);
            K5EffectParameterInterface* parameters = makers[kind](memory);
            // Gathered without a table, so that the object stays in the prepared memory.
            GatherEffectParameters(*parameters, mBlock, ep::kAll);
            serials[i] = parameters->GetSerial();
            // The object was built in static memory, so only its destructor is run and nothing is
            // freed.
            parameters->~K5EffectParameterInterface();
        }
        EXPECT_EQ(serials[0], serials[1]) << kind;
    }
}

// A gather keeps its last image and serial: an equal image takes the kept serial, any other one
// (one value changed at the same size, a shorter one, one equal to an earlier image) its own.
TEST(InterfaceImageTest, AKeptSerialIsAlwaysTheSerialOfTheImage)
{
    // The first float is u and the others are their own index: image(0.5, 5) holds 0.5, 1, 2, 3, 4
    // after the pointer. Two images can thus differ in one value at the same size, or in length
    // alone.
    const auto image = [](float u, int floats) {
        SerialImage i;
        i.AddPointer(&i);
        for (int k = 0; k < floats; ++k)
            i.AddFloat(k == 0 ? u : (float)k);
        return i;
    };
    SerialImage::Memo memo;
    const SerialImage images[] = {image(0.5f, 5), image(0.5f, 5), image(0.25f, 5), image(0.5f, 5), image(0.5f, 2),
                                  image(0.25f, 5)};
    // The memo is carried from step to step, so the order matters. The second image may take the
    // kept serial; the third must not, though its size is the same, and the fourth returns to
    // values that are no longer the kept ones.
    for (size_t k = 0; k < std::size(images); ++k)
        EXPECT_EQ(images[k].ComputeSerial(memo), images[k].ComputeSerial()) << k;
    // Without this, a serial that is the same for every image would pass the loop above.
    EXPECT_NE(images[0].ComputeSerial(), images[2].ComputeSerial());
}

TEST(InterfaceImageTest, ImagesHoldEightBytePointersAndFourByteValues)
{
    // Four-byte pointers made these 24, 24, 32, 48, 24, 8 and 8 bytes; on this platform a
    // pointer enters the image as its 8-byte value, so every image with pointers is longer. The
    // lights' image also holds the four chosen lights (52 bytes each), so that draws with other
    // lights never share a serial.
    SerialImage image;
    EXPECT_EQ(K5EffectMatricesInterface().WriteImage(image), 32u);
    const struct {
        uint32_t size;
        uint32_t expected;
    } sizes[] = {
        {K5EffectMatricesInterface::kImageSize, 32},   {K5EffectSkinningInterface::kImageSize, 32},
        {K5EffectMaterialInterface::kImageSize, 32},   {K5EffectTexturesInterface::kImageSize, 76},
        {K5EffectLightsInterface::kImageSize, 240},    {K5EffectAfterEffectInterface::kImageSize, 12},
        {K5EffectDebugInterface::kImageSize, 8},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(s.size, s.expected);
    const uint32_t written[] = {
        [] { SerialImage i; return K5EffectSkinningInterface().WriteImage(i); }(),
        [] { SerialImage i; return K5EffectMaterialInterface().WriteImage(i); }(),
        [] { SerialImage i; return K5EffectTexturesInterface().WriteImage(i); }(),
        [] { SerialImage i; return K5EffectLightsInterface().WriteImage(i); }(),
        [] { SerialImage i; return K5EffectAfterEffectInterface().WriteImage(i); }(),
        [] { SerialImage i; return K5EffectDebugInterface().WriteImage(i); }(),
    };
    EXPECT_EQ(std::vector<uint32_t>(std::begin(written), std::end(written)),
              (std::vector<uint32_t>{32, 32, 76, 240, 12, 8}));
    // Little-endian, field by field.
    SerialImage bytes;
    bytes.AddInt(0x01020304);
    bytes.AddFloat(1.0f);
    // 0x01020304 is stored lowest byte first as 4, 3, 2, 1, and 1.0f, whose bits are 0x3F800000,
    // as 00 00 80 3F.
    const uint8_t expected[] = {4, 3, 2, 1, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(std::memcmp(bytes.GetBytes(), expected, 8), 0);
}

// ---- ApplyParameters ---------------------------------------------------------------------------

TEST_F(InterfaceTest, ApplyingSendsOnlyChangedSerialsUntilTheEffectBegins)
{
    // Four declared ids lead to eight sent ones. The material sends 50 to 54 together and the
    // debug kind both 62 and 63, though only 50, 53 and 62 are declared; of the matrices, 23 goes
    // alone.
    RecordingEffect effect(ep::Id(23) | ep::Id(50) | ep::Id(53) | ep::Id(62));
    mTable.BindInterface(Kind::kMatrices, mBlock, effect.GetUsedParameters());
    mTable.BindInterface(Kind::kMaterial, mBlock, effect.GetUsedParameters());
    mTable.BindInterface(Kind::kDebug, mBlock, effect.GetUsedParameters());
    EXPECT_TRUE(effect.ApplyParameters(&mTable, false));
    EXPECT_EQ(effect.Ids(), (std::vector<int>{23, 50, 51, 52, 53, 54, 62, 63}));
    // Kinds 0, 2 and 6 are the matrices, the material and the debug values. The serials kept here
    // are what the next apply compares with.
    for (int kind : {0, 2, 6})
        EXPECT_EQ(effect.GetBoundSerial(kind), mTable.mSerials[kind]);

    // The same inputs again: nothing is sent.
    effect.mCalls.clear();
    // Binding again with equal inputs gives the serial already bound to the effect, which is why
    // the apply below has nothing to send.
    mTable.BindInterface(Kind::kMaterial, mBlock, effect.GetUsedParameters());
    EXPECT_FALSE(effect.ApplyParameters(&mTable, false));
    EXPECT_TRUE(effect.mCalls.empty());

    // A changed material sends the material only.
    mMaterial.mReflectivity = 0.9f;
    mTable.BindInterface(Kind::kMaterial, mBlock, effect.GetUsedParameters());
    EXPECT_TRUE(effect.ApplyParameters(&mTable, false));
    EXPECT_EQ(effect.Ids(), (std::vector<int>{50, 51, 52, 53, 54}));

    // Beginning clears the bound serials: the first item sends everything again.
    effect.mCalls.clear();
    K5EffectInstance instance{Symbol("Recording")};
    instance.SetEffect(&effect);
    // Nothing was rebound since the last apply, so the full list can only come from Begin having
    // dropped the bound serials.
    EXPECT_EQ(instance.Begin(&mTable, String()), 1);
    EXPECT_EQ(effect.Ids(), (std::vector<int>{23, 50, 51, 52, 53, 54, 62, 63}));

    // Object-only: matrices and skinning, after the textures were cleared.
    effect.mCalls.clear();
    effect.SetUsed(effect.GetUsedParameters() | ep::Id(61) | ep::Id(33));
    // With the serials cleared, every bound kind would be due. What is missing from the list below
    // is therefore left out by the object-only flag and not by matching serials.
    effect.ClearBoundSerials();
    mTable.BindInterface(Kind::kSkinning, mBlock, effect.GetUsedParameters());
    mTable.BindInterface(Kind::kTextures, mBlock, effect.GetUsedParameters());
    EXPECT_TRUE(instance.ApplyParameters(&mTable, true));
    std::vector<int> expected;
    for (int id = 33; id <= 47; ++id)
        expected.push_back(id);
    // The ids 33 to 47 come first, from clearing the textures, followed by the world matrix and
    // the skinning matrices. The material and debug values stay out although the table holds them.
    expected.insert(expected.end(), {23, 61});
    EXPECT_EQ(effect.Ids(), expected);
    // The instance refers to an effect on the stack, so it is detached before both go out of
    // scope.
    instance.SetEffect(nullptr);

    // A kind the effect uses without an interface in the table is skipped.
    RenderObject_Mesh::TriangleSetInstance empty;
    // Declares every id but finds no interface in the table, so nothing is sent and the result is
    // false.
    RecordingEffect lonely(ep::kAll);
    EXPECT_FALSE(lonely.ApplyParameters(&empty, false));
    EXPECT_TRUE(lonely.mCalls.empty());
    // Valid kinds run from 0 to 6; one past either end gives null.
    EXPECT_EQ(K5EffectParameterInterface::Create(empty, 7), nullptr);
    EXPECT_EQ(K5EffectParameterInterface::Create(empty, -1), nullptr);
    K5EffectParameterInterface* made = K5EffectParameterInterface::Create(empty, Kind::kLights);
    // A second Create for a kind returns the interface the table already holds. The count of 1
    // shows that the table is its only owner and that the returned pointer adds no reference.
    EXPECT_EQ(K5EffectParameterInterface::Create(empty, Kind::kLights), made);
    EXPECT_EQ(made->GetRefCount(), 1);
}

// ---- Matrices ----------------------------------------------------------------------------------

TEST_F(InterfaceTest, MatricesWithoutAgentOrCameraAreTheIdentityAndTheOrthographicFallback)
{
    RecordingEffect effect(ep::Ids(23, 29));
    // Without an agent there is nothing to hash, and the serial becomes a fixed constant, checked
    // below.
    mBlock.mpAgent = nullptr;
    BindAndApply(effect, Kind::kMatrices);
    EXPECT_EQ(mTable.mSerials[Kind::kMatrices], K5EffectMatricesInterface::kNoAgentSerial);
    EXPECT_EQ(test::Values(effect.Last(23)), IdentityValues());
    EXPECT_EQ(test::Values(effect.Last(25)), IdentityValues());
    EXPECT_EQ(test::Values(effect.Last(26)), IdentityValues());
    // Left 0, right 1, bottom 0, top 1, near 0.01, far 100, left-handed.
    const std::vector<float> ortho = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.0f / 99.99f, 0, -1, -1, -0.01f / 99.99f, 1};
    // The expected numbers: the scale is 2 / (1 - 0) = 2, the offset -(1 + 0) / (1 - 0) = -1, and
    // depth maps 0.01 to 0 and 100 to 1 through 1 / 99.99.
    const std::vector<float> projection = test::Values(effect.Last(27));
    ASSERT_EQ(projection.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(projection[i], ortho[i], 1e-7f) << i;
    // World and view are the identity here, so their product with the projection is the projection
    // itself, compared exactly.
    EXPECT_EQ(test::Values(effect.Last(29)), projection);
}

TEST_F(InterfaceTest, WorldMatricesScaleRotateAndTranslateOrFaceTheCamera)
{
    Camera* camera = mScene.MakeCamera("Eye", Vector3(0, 0, -5));
    mBlock.mpCamera = camera;
    // The agent's own turn counts only while it does not face the camera; the facing cases further
    // down must ignore it.
    mpAgent->mpNode->SetLocalQuaternion(kQuarterTurnY);
    mBlock.mObjectScale = Vector3(2, 2, 2);
    RecordingEffect effect(ep::Id(23) | ep::Id(24) | ep::kEnvironmentAxes);

    // S x R x T: (1, 0, 0) scaled to (2, 0, 0), turned to (0, 0, -2), moved to (1, 2, 1).
    BindAndApply(effect, Kind::kMatrices);
    test::ExpectNear(TransformPoint(test::Values(effect.Last(23)), Vector3(1, 0, 0)), Vector3(1, 2, 1), 1e-5f);
    // (0, 0, 1) is scaled to (0, 0, 2), turned to (2, 0, 0) and moved by (1, 2, 3) to (3, 2, 3).
    test::ExpectNear(TransformPoint(test::Values(effect.Last(23)), Vector3(0, 0, 1)), Vector3(3, 2, 3), 1e-5f);
    // The inverse world matrix takes the first result back to the point it came from, which
    // includes undoing the scale of 2.
    test::ExpectNear(TransformPoint(test::Values(effect.Last(24)), Vector3(1, 2, 1)), Vector3(1, 0, 0), 1e-5f);
    // The world axes seen from the object: X turns back to +z, Y stays up; w is 0.
    const std::vector<float> envX = test::Values(effect.Last(31));
    ASSERT_EQ(envX.size(), 4u);
    test::ExpectNear(Vector3(envX[0], envX[1], envX[2]), Vector3(0, 0, 1), 1e-6f);
    EXPECT_EQ(envX[3], 0.0f);
    const std::vector<float> envY = test::Values(effect.Last(32));
    ASSERT_EQ(envY.size(), 4u);
    test::ExpectNear(Vector3(envY[0], envY[1], envY[2]), Vector3(0, 1, 0), 1e-6f);

    // Type 0: the camera's rotation (none) and a half turn about up, at the agent's position.
    mBlock.mObjectScale = Vector3(1, 1, 1);
    mBlock.mbCameraFacing = true;
    mBlock.mCamFacingType = 0;
    BindAndApply(effect, Kind::kMatrices);
    // The half turn takes (1, 0, 0) to (-1, 0, 0), and the agent's place moves it to (0, 2, 3).
    // Had the agent's own quarter turn been used, the result would be (1, 2, 2).
    test::ExpectNear(TransformPoint(test::Values(effect.Last(23)), Vector3(1, 0, 0)), Vector3(0, 2, 3), 1e-5f);

    // Type 1, a camera turned a quarter about up: x = forward x up = (0, 0, 1), z = (-1, 0, 0).
    mScene.mAgents.back()->Get()->mpNode->SetLocalQuaternion(kQuarterTurnY);
    // The agent turned just above is the last one in the scene's list, which is the camera's
    // because the camera was made last. Adding an agent after it would turn the wrong one.
    mBlock.mCamFacingType = 1;
    BindAndApply(effect, Kind::kMatrices);
    test::ExpectNear(TransformPoint(test::Values(effect.Last(23)), Vector3(1, 0, 0)), Vector3(1, 2, 4), 1e-5f);
    // The z axis (-1, 0, 0) added to the place (1, 2, 3) gives (0, 2, 3); together with the x axis
    // checked above it fixes the orientation.
    test::ExpectNear(TransformPoint(test::Values(effect.Last(23)), Vector3(0, 0, 1)), Vector3(0, 2, 3), 1e-5f);

    // Any other type keeps the last world matrix.
    const std::vector<float> kept = test::Values(effect.Last(23));
    mBlock.mCamFacingType = 5;
    // The scale changes as well, so that a matrix computed anew for type 5 would differ from the
    // kept one.
    mBlock.mObjectScale = Vector3(3, 3, 3);
    BindAndApply(effect, Kind::kMatrices);
    EXPECT_EQ(test::Values(effect.Last(23)), kept);
}

TEST_F(InterfaceTest, AnEffectDeclaringOnlyTheWorldViewProjectionGetsOnlyThat)
{
    Camera* camera = mScene.MakeCamera("Eye", Vector3(0, 0, -5));
    mBlock.mpCamera = camera;
    RecordingEffect effect(ep::Id(29));
    // Everything is gathered, so the single id sent below is the result of the effect's used
    // parameters filtering at apply time.
    mTable.BindInterfaceAll(Kind::kMatrices, mBlock);
    EXPECT_TRUE(effect.ApplyParameters(&mTable, false));
    EXPECT_EQ(effect.Ids(), std::vector<int>{29});
    D3DXMATRIX world, wv, wvp;
    // The agent has no rotation and unit scale, so its world matrix is just the translation to (1,
    // 2, 3).
    os::d3dx::D3DXMatrixTranslation(&world, 1, 2, 3);
    os::d3dx::D3DXMatrixMultiply(&wv, &world, &camera->GetViewMatrix());
    os::d3dx::D3DXMatrixMultiply(&wvp, &wv, &camera->GetProjectionMatrix());
    // Compared bit for bit: the interface has to multiply world by view first and then by
    // projection, since another grouping may round differently.
    EXPECT_EQ(test::Values(effect.Last(29)), MatrixValues(wvp));
}

// ---- Material, textures, lights, after effect and debug ----------------------------------------

class InterfaceDeviceTest : public InterfaceTest {
protected:
    // The device is a member, so it is already built when this body runs and still alive when the
    // destructor's body releases the static textures.
    InterfaceDeviceTest() { RenderDevice::InitStaticResources(); }
    ~InterfaceDeviceTest() override { RenderDevice::ReleaseStaticResources(); }
    test::HeadlessDevice mDevice;
};

TEST_F(InterfaceDeviceTest, MaterialTexturesAndDebugFollowTheSetAndTheDebugMode)
{
    K5Texture diffuse, bump, light, env;
    // Only the u direction is switched off, so the recorded wrap values {0, 1} also show that u
    // comes before v.
    diffuse.mbIsWrapU = false;
    K5Texture* white = GetStaticWhiteTexture();
    K5Texture* black = GetStaticDefaultTexture();
    ASSERT_NE(white, nullptr);
    ASSERT_NE(black, nullptr);
    // The ids 30 to 39 without 31 and 32, the environment axes, which the matrices send and this
    // test does not bind.
    RecordingEffect effect(ep::Ids(30, 39) & ~ep::kEnvironmentAxes);
    effect.SetUsed(effect.GetUsedParameters() | ep::Ids(50, 54) | ep::Ids(62, 63));
    mBlock.mpTexture = &diffuse;
    mMaterial.mpBumpMap = &bump;
    mMaterial.mbBumpAsNormalMap = true;

    struct Case {
        const char* what;
        bool lightmapsOnly, baseOnly;
        K5Texture* lightMap;
        K5Texture* expectDiffuse;
        K5Texture* expectLightMap;
        float specularScale, diffuseScale;
    };
    // The mode for light maps only replaces the diffuse map with white just when there is a light
    // map; without one the diffuse map stays and slot 37 gets the black texture. The mode for base
    // textures keeps the diffuse scale at 1 and puts white in place of a light map that is
    // present.
    const Case cases[] = {
        {"normal lighting", false, false, &light, &diffuse, &light, 1, 1},
        {"light maps only with a light map", true, false, &light, white, &light, 0, 0},
        {"light maps only without one", true, false, nullptr, &diffuse, black, 0, 0},
        {"base textures only", false, true, &light, &diffuse, white, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderSettings::Get().mbLightmapsOnly = c.lightmapsOnly;
        RenderSettings::Get().mbBaseTextureOnly = c.baseOnly;
        mMaterial.mpLightMap = c.lightMap;
        effect.mCalls.clear();
        // Makes each case send all three kinds, including those whose inputs are the same as in
        // the case before.
        effect.ClearBoundSerials();
        for (int kind : {Kind::kMaterial, Kind::kTextures, Kind::kDebug})
            mTable.BindInterface(kind, mBlock, effect.GetUsedParameters());
        effect.ApplyParameters(&mTable, false);
        EXPECT_EQ(effect.Last(33)->texture, c.expectDiffuse);
        EXPECT_EQ(effect.Last(37)->texture, c.expectLightMap);
        // Unset maps are not treated alike: 36 falls back to the black texture, while 34 below is
        // sent as null.
        EXPECT_EQ(effect.Last(36)->texture, black);
        EXPECT_EQ(effect.Last(39)->texture, GetStaticLookupTexture());
        EXPECT_EQ(effect.Last(35)->texture, bump.mpNormalMap);
        EXPECT_EQ(effect.Last(34)->texture, nullptr);
        EXPECT_EQ(test::Values(effect.Last(62)), std::vector<float>{c.specularScale});
        EXPECT_EQ(test::Values(effect.Last(63)), std::vector<float>{c.diffuseScale});
    }
    // The textures go out in their fixed order, the diffuse map with its sampler's address modes.
    std::vector<std::string> order;
    // The calls are cleared at the start of each case, so this is the order of the last one, "base
    // textures only". The normal map, 35, goes last although its number is lower than most.
    for (const test::SetCall& call : effect.mCalls)
        if (call.id >= 30 && call.id <= 39)
            order.push_back(call.what + " " + std::to_string(call.id));
    EXPECT_EQ(order, (std::vector<std::string>{"matrix 30", "texture 33", "wrap 33", "texture 34", "texture 36",
                                               "texture 37", "texture 39", "texture 38", "texture 35"}));
    for (const test::SetCall& call : effect.mCalls)
        if (call.what == "wrap") {
            EXPECT_EQ(call.values, (std::vector<float>{0, 1}));
        }

    // Material: exponent 1 / 0.5^2, intensity and reflectivity 0.4, bump depth 1 x 2.6.
    EXPECT_EQ(test::Values(effect.Last(50)), std::vector<float>{4.0f});
    EXPECT_EQ(test::Values(effect.Last(51)), std::vector<float>{0.4f});
    EXPECT_EQ(test::Values(effect.Last(52)), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(test::Values(effect.Last(53)), std::vector<float>{0.4f});
    EXPECT_EQ(test::Values(effect.Last(54)), std::vector<float>{2.6f});
    // Without the specular ids, only reflectivity and bump depth.
    RecordingEffect plain(ep::Ids(53, 54));
    // The same material and block as before; only the declared ids are fewer, which shows that the
    // specular values depend on them.
    BindAndApply(plain, Kind::kMaterial);
    EXPECT_EQ(plain.Ids(), (std::vector<int>{53, 54}));

    // The light map's alpha is forced to half once.
    EXPECT_TRUE(light.mbAlphaHDR);
    // Without a material only the block's texture is taken.
    mBlock.mpTriangleSet = nullptr;
    mTable.BindInterface(Kind::kTextures, mBlock, ep::kAll);
    // Nothing is applied after this bind, so the gathered fields are read from the interface
    // itself.
    auto* textures = static_cast<K5EffectTexturesInterface*>(Interface(Kind::kTextures));
    EXPECT_EQ(textures->mpDiffuse, &diffuse);
    EXPECT_EQ(textures->mpLightMap, nullptr);
    EXPECT_EQ(textures->mpLookup, nullptr);
}

TEST_F(InterfaceTest, TheTextureTransformScalesRotatesAndMoves)
{
    K5Texture diffuse;
    mMaterial.mpDiffuseMap = &diffuse;
    mBlock.mScaleU = 1;
    mBlock.mScaleV = 1;
    // The rotation is in degrees: at 90 the point (1, 0, 0) lands on (0, 1, 0).
    mBlock.mRotate = 90;
    RecordingEffect effect(ep::Id(30));
    BindAndApply(effect, Kind::kTextures);
    test::ExpectNear(TransformPoint(test::Values(effect.Last(30)), Vector3(1, 0, 0)), Vector3(0, 1, 0), 1e-6f);
    mBlock.mScaleU = 2;
    mBlock.mRotate = 0;
    mBlock.mXlateU = 0.25f;
    BindAndApply(effect, Kind::kTextures);
    // (1, 1, 0) is scaled to (2, 1, 0) and then moved by 0.25 in u. Moving before scaling would
    // give 2.5.
    test::ExpectNear(TransformPoint(test::Values(effect.Last(30)), Vector3(1, 1, 0)), Vector3(2.25f, 1, 0), 1e-6f);
    // A set without a diffuse map keeps the transform at zero.
    mMaterial.mpDiffuseMap = nullptr;
    mTable.BindInterface(Kind::kTextures, mBlock, ep::kAll);
    // The block still asks for a scale of 2, so the zero shows that the transform is not taken
    // from it when neither the set nor the block has a diffuse texture.
    EXPECT_EQ(static_cast<K5EffectTexturesInterface*>(Interface(Kind::kTextures))->mScaleU, 0.0f);
}

class LightsInterfaceTest : public InterfaceTest {
protected:
    // Null until the lights have been bound once in this table, which callers that run earlier
    // must check.
    K5EffectLightsInterface* Lights() { return static_cast<K5EffectLightsInterface*>(Interface(Kind::kLights)); }
    // The chosen point lights in slot order, with null for an empty slot. Each slot is resolved on
    // every call; the result is not kept, since a light can go between two calls.
    std::vector<LightInstance*> Chosen()
    {
        std::vector<LightInstance*> chosen;
        for (const auto& light : Lights()->mPointLights)
            chosen.push_back(ResolveSelectedLight(light));
        return chosen;
    }
};

TEST_F(LightsInterfaceTest, LightsAreSentInTheObjectsFrameWithTheEdgeCasesOfTheirValues)
{
    mpAgent->mpNode->SetLocalQuaternion(kQuarterTurnY);
    LightInstance* near = mScene.AddLight("Near", LightType::kPoint, Vector3(1, 2, 4));
    near->mColor = Color(1, 0.5f, 0.25f, 1);
    near->mDimmer = 0.5f;
    near->mIntensity = 3;
    // With the range equal to the minimum, the value sent is raised by 0.001 to 0.501. The far
    // light, whose range is larger, is sent unchanged.
    near->mMaxDistance = 0.5f;  // equal to the minimum
    // Arrives as 1 in id 5. The far light leaves the flag unset, and id 11, the same place six ids
    // further on, is 0.
    near->mbDynamicOnLightMap = true;
    LightInstance* far = mScene.AddLight("Far", LightType::kPoint, Vector3(1, 2, 8));
    LightInstance* sun = mScene.AddLight("Sun", LightType::kDirectional, Vector3(0, 10, 0));
    sun->GetNode()->SetLocalQuaternion(kQuarterTurnY);
    mScene.mScene.mAmbientColor = Color(0.1f, 0.1f, 0.1f, 1);

    struct Case {
        const char* what;
        uint64_t used;
        std::vector<int> ids;
    };
    std::vector<int> lights01, all;
    for (int id = 0; id <= 11; ++id)
        lights01.push_back(id);
    lights01.insert(lights01.end(), {19, 18, 20, 21, 22});
    for (int id = 0; id <= 17; ++id)
        all.push_back(id);
    all.insert(all.end(), {19, 18, 20, 21, 22});
    // Within each light the position goes first.
    for (std::vector<int>* ids : {&lights01, &all})
        for (size_t base = 0; base + 1 < ids->size() && (*ids)[base] < 18; base += 6)
            std::swap((*ids)[base], (*ids)[base + 1]);
    // An effect that uses two lights is sent nothing of the third, 12 to 17. Declaring 18 alone
    // sends nothing at all.
    const Case cases[] = {
        {"lights 0 and 1 only", ep::kLights01 | ep::Ids(18, 22), lights01},
        {"three lights", ep::Ids(0, 22), all},
        {"only the directional colour", ep::Id(18), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingEffect effect(c.used);
        BindAndApply(effect, Kind::kLights);
        EXPECT_EQ(effect.Ids(), c.ids);
    }
    RecordingEffect effect(ep::Ids(0, 22));
    BindAndApply(effect, Kind::kLights);
    // Light 0 at (0, 0, 1) from the object, turned back by the object's quarter turn: (-1, 0, 0).
    EXPECT_EQ(test::Values(effect.Last(1)).size(), 4u);
    const std::vector<float> p0 = test::Values(effect.Last(1));
    test::ExpectNear(Vector3(p0[0], p0[1], p0[2]), Vector3(-1, 0, 0), 1e-6f);
    EXPECT_EQ(p0[3], 1.0f);
    // The colour is multiplied by the dimmer, 0.5, in all four channels. The intensity of 3 is not
    // multiplied in; it goes out as a value of its own in id 2.
    EXPECT_EQ(test::Values(effect.Last(0)), (std::vector<float>{0.5f, 0.25f, 0.125f, 0.5f}));
    EXPECT_EQ(test::Values(effect.Last(2)), std::vector<float>{3.0f});
    EXPECT_EQ(test::Values(effect.Last(3)), std::vector<float>{0.5f + 0.001f});
    EXPECT_EQ(test::Values(effect.Last(4)), std::vector<float>{0.5f});
    EXPECT_EQ(test::Values(effect.Last(5)), std::vector<float>{1.0f});
    EXPECT_EQ(test::Values(effect.Last(11)), std::vector<float>{0.0f});
    EXPECT_EQ(test::Values(effect.Last(9)), std::vector<float>{far->mMaxDistance});
    // Light 2 absent.
    EXPECT_EQ(test::Values(effect.Last(13)), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(test::Values(effect.Last(12)), (std::vector<float>{0, 0, 0, 1}));
    // The range of an absent light is 0.001 and not 0, while its colour is black with alpha 1.
    EXPECT_EQ(test::Values(effect.Last(15)), std::vector<float>{0.001f});
    // The sun shines along +x, which the object (turned a quarter) sees as +z; the direction
    // towards the sun is -z.
    const std::vector<float> d = test::Values(effect.Last(19));
    ASSERT_EQ(d.size(), 4u);
    test::ExpectNear(Vector3(d[0], d[1], d[2]), Vector3(0, 0, -1), 1e-6f);
    EXPECT_EQ(d[3], 1.0f);
    // Ambient: the scene's plus the set's.
    const std::vector<float> ambient = test::Values(effect.Last(22));
    ASSERT_EQ(ambient.size(), 4u);
    // The scene gives 0.1 in each channel and the set adds 0.1 in red and 0.3 in blue.
    EXPECT_NEAR(ambient[0], 0.2f, 1e-6f);
    EXPECT_NEAR(ambient[2], 0.4f, 1e-6f);
    EXPECT_EQ(ambient[3], 1.0f);

    // An ambient light replaces the set's colour; a light map makes it black; self-illumination
    // without a light map chooses no lights and makes it white.
    LightInstance* glow = mScene.AddLight("Glow", LightType::kAmbient, Vector3(1, 2, 3));
    // The colour times the intensity gives 0.5 x 2 = 1, and the scene's 0.1 is added to make 1.1.
    // Alpha is treated the same way, 0.5 x 2 + 1 = 2, and neither is cut off at 1.
    glow->mColor = Color(0.5f, 0.5f, 0.5f, 0.5f);
    glow->mIntensity = 2;
    K5Texture lightMap;
    const struct {
        const char* what;
        K5Texture* lightMap;
        bool selfLit;
        Color ambient;
        bool lit;
    } ambients[] = {
        {"ambient light", nullptr, false, Color(1.1f, 1.1f, 1.1f, 2), true},
        {"light map", &lightMap, false, Color(0, 0, 0, 1), true},
        {"light map, self-illuminated", &lightMap, true, Color(0, 0, 0, 1), true},
        {"self-illuminated", nullptr, true, Color(1, 1, 1, 1), false},
    };
    for (const auto& a : ambients) {
        SCOPED_TRACE(a.what);
        mMaterial.mpLightMap = a.lightMap;
        mMaterial.mbSelfIlluminated = a.selfLit;
        // All ids are requested, so the empty slots of the last row do not come from a mask that
        // leaves the lights out.
        mTable.BindInterface(Kind::kLights, mBlock, ep::kAll);
        const Color got = Lights()->mAmbientColor;
        EXPECT_NEAR(got.r, a.ambient.r, 1e-6f);
        EXPECT_NEAR(got.a, a.ambient.a, 1e-6f);
        EXPECT_EQ(Chosen()[0] != nullptr, a.lit);
    }
    (void)near;
}

TEST_F(LightsInterfaceTest, AKeyLightGoesFirstAndChosenLightsCloseUp)
{
    // The three stand 0.5, 1 and 1.5 from the agent at z 3, so without a key light the order is a,
    // b, c, nearest first.
    LightInstance* a = mScene.AddLight("A", LightType::kPoint, Vector3(1, 2, 3.5f));
    LightInstance* b = mScene.AddLight("B", LightType::kPoint, Vector3(1, 2, 4));
    LightInstance* c = mScene.AddLight("C", LightType::kPoint, Vector3(1, 2, 4.5f));
    struct Case {
        const char* what;
        std::vector<LightInstance*> keys;
        std::vector<LightInstance*> expected;
    };
    // The key light trades places with the first; the others do not shift. With c as the key light
    // the result is c, b, a, where shifting would give c, a, b. If the first light is a key light
    // already, a second one further back changes nothing.
    const Case cases[] = {
        {"no key light", {}, {a, b, c}},
        {"the second is a key light", {b}, {b, a, c}},
        {"the third is a key light", {c}, {c, b, a}},
        {"the first already is one", {a, c}, {a, b, c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (LightInstance* light : {a, b, c})
            light->mbKeyLight = false;
        for (LightInstance* light : k.keys)
            light->mbKeyLight = true;
        // A choice is kept while the object and the group stay as they are, and setting a key flag
        // is not such a change. Clearing the centre forces a new choice. On the first pass nothing
        // has been bound yet, so there is no interface to clear.
        if (Lights())
            Lights()->mbHasSelectionCentre = false;
        mTable.BindInterface(Kind::kLights, mBlock, ep::kAll);
        EXPECT_EQ(Chosen(), k.expected);
    }
    // Lights turned off leave gaps that close up.
    a->mbKeyLight = b->mbKeyLight = c->mbKeyLight = false;
    a->mbTurnedOn = false;
    Lights()->mbHasSelectionCentre = false;
    mTable.BindInterface(Kind::kLights, mBlock, ep::kAll);
    // The gap left by a is filled from behind, so the empty slot comes last and not first.
    EXPECT_EQ(Chosen(), (std::vector<LightInstance*>{b, c, nullptr}));
    // Two lights used: no third is chosen.
    Lights()->mbHasSelectionCentre = false;
    a->mbTurnedOn = true;
    // Light c is lit and near enough, as the first case showed, so its absence comes from the used
    // mask alone.
    mTable.BindInterface(Kind::kLights, mBlock, ep::kLights01);
    EXPECT_EQ(Chosen(), (std::vector<LightInstance*>{a, b, nullptr}));
}

TEST_F(LightsInterfaceTest, LightsAreChosenAgainOnlyOnAMoveOrAChangedGroup)
{
    mScene.AddLight("A", LightType::kPoint, Vector3(1, 2, 4));
    // The counter is shared by all interfaces and keeps counting from test to test, so only
    // differences from this start are compared.
    const uint64_t start = K5EffectLightsInterface::GetSelectionCount();
    const auto selections = [start] { return K5EffectLightsInterface::GetSelectionCount() - start; };
    mTable.BindInterface(Kind::kLights, mBlock, ep::kAll);
    EXPECT_EQ(selections(), 1u);
    mTable.BindInterface(Kind::kLights, mBlock, ep::kAll);
    // A move of 0.00005 keeps the choice. The move of 0.0002 from the centre of that first choice,
    // made below, starts a new one, so the threshold lies between the two.
    mpAgent->mpNode->SetLocalPosition(Vector3(1, 2, 3.00005f));
    mTable.BindInterface(Kind::kLights, mBlock, ep::kAll);
    EXPECT_EQ(selections(), 1u);
    mpAgent->mpNode->SetLocalPosition(Vector3(1, 2, 3.0002f));
    mTable.BindInterface(Kind::kLights, mBlock, ep::kAll);
    EXPECT_EQ(selections(), 2u);
    // A light joining the group.
    LightInstance* b = mScene.AddLight("B", LightType::kPoint, Vector3(1, 2, 3.5f));
    // The agent has not moved since the last choice, so the third selection is caused by the light
    // that joined. B is about 0.5 away and A about 1, which puts B first.
    mTable.BindInterface(Kind::kLights, mBlock, ep::kAll);
    EXPECT_EQ(selections(), 3u);
    EXPECT_EQ(Chosen()[0], b);
    // Another group by name.
    mScene.AddLight("C", LightType::kPoint, Vector3(0, 0, 0), "other");
    // The light C went into "other", and the material is switched to that group by name. The bind
    // then counts one selection, for the change of group.
    mMaterial.mGroup = String("other");
    mTable.BindInterface(Kind::kLights, mBlock, ep::kAll);
    EXPECT_EQ(selections(), 4u);
    // No group of that name: everything stays.
    const uint32_t serial = mTable.mSerials[Kind::kLights];
    mMaterial.mGroup = String("missing");
    mTable.BindInterface(Kind::kLights, mBlock, ep::kAll);
    EXPECT_EQ(selections(), 4u);
    // An equal serial means an apply after this bind would send nothing new. The lights chosen for
    // "other" stay in place.
    EXPECT_EQ(mTable.mSerials[Kind::kLights], serial);
    EXPECT_NE(Chosen()[0], nullptr);
}

// Draws of one agent, group and ambient colour whose chosen lights differ send their own: a set
// centred on another light, and a chosen light that moved between two gathers (the group saw no
// light join or leave). The second apply, with no begin between, sends light 0 again.
TEST_F(LightsInterfaceTest, DrawsWithOtherChosenLightsSendThemAgain)
{
    // The agent stands at x 1 without rotation, so in its frame this light is at x -4 and the
    // right one at x 4. The two set centres below are at the same places, which makes each light
    // the nearest for one set.
    LightInstance* left = mScene.AddLight("Left", LightType::kPoint, Vector3(-3, 2, 3));
    mScene.AddLight("Right", LightType::kPoint, Vector3(5, 2, 3));
    test::TestMaterial other = mMaterial;
    EffectParameterBlock otherBlock = mBlock;
    otherBlock.mpTriangleSet = &other;
    struct Case {
        const char* what;
        bool otherSet;  // the second draw is of the set centred on the right light
        Vector3 moved;  // where the left light stands for the second draw
        Vector3 expected;
    };
    // In the second row neither the agent nor the group changes, so the moved light has to reach
    // the serial through its own values. Its new place in the agent's frame is (-3 - 1, 2.5 - 2, 3
    // - 3) = (-4, 0.5, 0).
    const Case cases[] = {
        {"a second set centred on another light", true, Vector3(-3, 2, 3), Vector3(4, 0, 0)},
        {"the chosen light moved", false, Vector3(-3, 2.5f, 3), Vector3(-4, 0.5f, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Put back before the first draw, since the second row leaves the light elsewhere. Effect
        // and tables are made new for each case for the same reason.
        left->GetNode()->SetLocalPosition(Vector3(-3, 2, 3));
        mMaterial.mCentre = Vector3(-4, 0, 0);
        other.mCentre = Vector3(4, 0, 0);
        RecordingEffect effect(ep::kLight0);
        RenderObject_Mesh::TriangleSetInstance first, second;
        first.BindInterface(Kind::kLights, mBlock, effect.GetUsedParameters());
        ASSERT_TRUE(effect.ApplyParameters(&first, false));
        test::ExpectNear(Vector3(test::Values(effect.Last(1))[0], 0, 0), Vector3(-4, 0, 0), 1e-6f);

        left->GetNode()->SetLocalPosition(c.moved);
        // The other set has a table of its own, while the moved light is bound into the first
        // table again, over the interface that already holds a choice.
        RenderObject_Mesh::TriangleSetInstance& next = c.otherSet ? second : first;
        next.BindInterface(Kind::kLights, c.otherSet ? otherBlock : mBlock, effect.GetUsedParameters());
        effect.mCalls.clear();
        // The bound serials were not cleared, so true here means that the serials of the two draws
        // differ.
        EXPECT_TRUE(effect.ApplyParameters(&next, false));
        const std::vector<float> p = test::Values(effect.Last(1));
        ASSERT_EQ(p.size(), 4u);
        test::ExpectNear(Vector3(p[0], p[1], p[2]), c.expected, 1e-6f);
    }
}

TEST_F(LightsInterfaceTest, ALightWhoseAgentWentIsSentAsAbsent)
{
    LightInstance* lamp = mScene.AddLight("Lamp", LightType::kPoint, Vector3(1, 2, 4));
    LightInstance* sun = mScene.AddLight("Sun", LightType::kDirectional, Vector3(0, 10, 0));
    RecordingEffect effect(ep::Ids(0, 22));
    BindAndApply(effect, Kind::kLights);
    EXPECT_EQ(test::Values(effect.Last(2)), std::vector<float>{lamp->mIntensity});
    EXPECT_EQ(test::Values(effect.Last(20)), std::vector<float>{sun->mIntensity});

    // The lights go after the gather, and nothing is bound again. The table still names them, so
    // applying has to find out by itself that they no longer exist.
    mScene.RemoveAgent(lamp->GetAgent());
    mScene.RemoveAgent(sun->GetAgent());
    effect.mCalls.clear();
    // Without a new gather the table keeps its serial, which the effect has already bound. It must
    // be cleared, or the apply below would skip the lights.
    effect.ClearBoundSerials();
    EXPECT_TRUE(effect.ApplyParameters(&mTable, false));
    EXPECT_EQ(test::Values(effect.Last(1)), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(test::Values(effect.Last(2)), std::vector<float>{0.0f});
    // An absent directional light still gets a direction of length 1, (1, 0, 0), and not a zero
    // vector; its intensity of 0 is what turns it off.
    EXPECT_EQ(test::Values(effect.Last(19)), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(test::Values(effect.Last(20)), std::vector<float>{0.0f});
}

TEST_F(InterfaceTest, TheAfterEffectTakesTheCameraOnlyForDepthOfField)
{
    Camera* camera = mScene.MakeCamera("Eye", Vector3(0, 0, -5));
    // Four different values, sent in the order of the arguments: id 55 gets the 10 and id 58 the
    // final 1, so a swapped pair would show.
    camera->SetDOFParameters(10, 2, 3, 1);
    mBlock.mpCamera = camera;
    mMaterial.mGlow = 0.75f;
    RecordingEffect dof(ep::Ids(55, 59));
    BindAndApply(dof, Kind::kAfterEffect);
    EXPECT_EQ(dof.Ids(), (std::vector<int>{55, 56, 57, 58, 59}));
    EXPECT_EQ(test::Values(dof.Last(55)), std::vector<float>{10.0f});
    EXPECT_EQ(test::Values(dof.Last(58)), std::vector<float>{1.0f});
    EXPECT_EQ(test::Values(dof.Last(59)), std::vector<float>{0.75f});
    RecordingEffect glowOnly(ep::Id(59));
    RenderObject_Mesh::TriangleSetInstance table;
    table.BindInterface(Kind::kAfterEffect, mBlock, glowOnly.GetUsedParameters());
    // The block has a camera, but an effect that declares only the glow does not take it. The
    // table is a new one, so no camera from the bind above can remain in it.
    EXPECT_EQ(static_cast<K5EffectAfterEffectInterface*>(table.mInterfaces[Kind::kAfterEffect].Get())->mpCamera, nullptr);
    RecordingEffect dofOnly(ep::kDepthOfField);
    table.BindInterface(Kind::kAfterEffect, mBlock, dofOnly.GetUsedParameters());
    dofOnly.ApplyParameters(&table, false);
    // The glow goes out together with the depth-of-field values even when it is not declared, and
    // then as 0 rather than the material's 0.75.
    EXPECT_EQ(test::Values(dofOnly.Last(59)), std::vector<float>{0.0f});
}

} // namespace
