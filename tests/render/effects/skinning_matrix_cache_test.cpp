// The skinning-matrix cache and the skinning interface: scale matrices without a skeleton or for
// unresolved bones, one posed bone against a hand computation, sharing within a flush by key and
// scale tolerance, and the free list after a flush.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "anim/SkeletonInstance.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/SkinningMatrixCache.h"
#include "support/MathExpect.h"
#include "EffectInterfaceFixture.h"

namespace {

using os::d3dx::D3DXMATRIX;
namespace ep = effect_parameters;

const Quaternion kBoneTurn = Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), 0.7853982f);

Vector3 ApplyMatrix(const D3DXMATRIX& m, const Vector3& p)
{
    return Vector3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                   p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                   p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

bool IsScaleMatrix(const D3DXMATRIX& m, const Vector3& s)
{
    D3DXMATRIX expected;
    os::d3dx::D3DXMatrixScaling(&expected, s.x, s.y, s.z);
    return std::memcmp(&m, &expected, sizeof m) == 0;
}

// An agent whose skeleton has one bone node posed a quarter turn about up, one unit above the
// agent; the bone rests one unit above the origin. The mesh's palette 0 names the bone, no bone
// (-1) and the entry past the skeleton's last; palette 1 the bone alone.
class SkinningTest : public ::testing::Test {
protected:
    SkinningTest()
    {
        SkinningMatrixCache::Free();
        mpAgent = mScene.AddAgent("Guy", Vector3(10, 0, 0));
        mpBone = test::MakeNode(Symbol("bone"), mpAgent);
        mpBone->SetLocalPosition(Vector3(10, 1, 0));
        mpBone->SetLocalQuaternion(kBoneTurn);
        mSkeleton.mpAgent = mpAgent;
        mSkeleton.SetEntryCount(1);
        mSkeleton.mNodes.push_back({mpBone.Get(), Quaternion::Identity, Vector3(0, 1, 0)});
        mpMesh = new D3DMesh();
        DCArray<D3DMesh::PaletteEntry> palette;
        for (int bone : {0, -1, 1}) {
            D3DMesh::PaletteEntry entry;
            entry.mSkeletonIndex = bone;
            palette.Add(entry);
        }
        mpMesh->mBonePalettes.Add(palette);
        DCArray<D3DMesh::PaletteEntry> single;
        D3DMesh::PaletteEntry only;
        only.mSkeletonIndex = 0;
        single.Add(only);
        mpMesh->mBonePalettes.Add(single);
        mhMesh = Handle<D3DMesh>(String("skinned.d3dmesh"), mpMesh);
    }
    ~SkinningTest() override
    {
        SkinningMatrixCache::Free();
        mhMesh.Clear();
        delete mpMesh;
    }

    SkinningKey Key(int palette, const Vector3& scale = Vector3(1, 1, 1))
    {
        SkinningKey key;
        key.mpSkeleton = &mSkeleton;
        key.mhMesh = mhMesh;
        key.mBonePaletteIndex = palette;
        key.mShaderScale = scale;
        return key;
    }

    test::InterfaceScene mScene;
    Agent* mpAgent = nullptr;
    Ptr<Node> mpBone;
    SkeletonInstance mSkeleton;
    D3DMesh* mpMesh = nullptr;
    Handle<D3DMesh> mhMesh;
};

TEST_F(SkinningTest, WithoutASkeletonEveryMatrixIsTheShaderScale)
{
    test::RecordingEffect effect(ep::Id(61));
    RenderObject_Mesh::TriangleSetInstance table;
    EffectParameterBlock block;
    block.mShaderScale = Vector3(2, 3, 4);
    block.mhMesh = mhMesh;  // a mesh without a skeleton instance counts as unskinned
    block.mBonePaletteIndex = 1;
    table.BindInterface(K5EffectParameterInterface::kSkinning, block, effect.GetUsedParameters());
    auto* skinning = static_cast<K5EffectSkinningInterface*>(table.mInterfaces[1].Get());
    EXPECT_TRUE(skinning->mKey.mhMesh.IsEmpty());
    EXPECT_EQ(skinning->mKey.mBonePaletteIndex, 0);
    EXPECT_TRUE(effect.ApplyParameters(&table, false));
    const std::vector<float> values = test::Values(effect.Last(61));
    ASSERT_EQ(values.size(), 18u * 16u);
    for (int i = 0; i < 18; ++i) {
        D3DXMATRIX m;
        for (int k = 0; k < 16; ++k)
            m.m[k / 4][k % 4] = values[16 * i + k];
        EXPECT_TRUE(IsScaleMatrix(m, Vector3(2, 3, 4))) << i;
    }
}

TEST_F(SkinningTest, APosedBoneMovesAVertexAndUnresolvedBonesGiveTheScale)
{
    SkinningMatrixEntry* entry = SkinningMatrixCache::Get(Key(0));
    ASSERT_EQ(entry->mCount, 3);
    // The vertex (1, 1, 0) lies one unit along x from the resting bone; the posed bone turns it
    // to -z and sits one unit above the agent: (0, 1, -1) in the agent's frame.
    test::ExpectNear(ApplyMatrix(entry->mpMatrices[0], Vector3(1, 1, 0)), Vector3(0, 1, -1), 1e-5f);
    test::ExpectNear(ApplyMatrix(entry->mpMatrices[0], Vector3(0, 1, 0)), Vector3(0, 1, 0), 1e-5f);
    EXPECT_TRUE(IsScaleMatrix(entry->mpMatrices[1], Vector3(1, 1, 1)));  // bone -1
    EXPECT_TRUE(IsScaleMatrix(entry->mpMatrices[2], Vector3(1, 1, 1)));  // bone = entry count

    // A turned agent carries the bone with it: the matrices stay in the agent's frame.
    SkinningMatrixCache::ReleaseAll();
    mpAgent->mpNode->SetLocalQuaternion(kBoneTurn);
    mpBone->SetLocalQuaternion(kBoneTurn * kBoneTurn);
    mpBone->SetLocalPosition(Vector3(10, 1, 0));
    entry = SkinningMatrixCache::Get(Key(1, Vector3(2, 2, 2)));
    ASSERT_EQ(entry->mCount, 1);
    test::ExpectNear(ApplyMatrix(entry->mpMatrices[0], Vector3(0.5f, 0.5f, 0)), Vector3(0, 1, -1), 1e-5f);

    // A palette the mesh does not have, or a mesh without its object, gives 18 scale matrices.
    SkinningMatrixCache::ReleaseAll();
    EXPECT_EQ(SkinningMatrixCache::Get(Key(2))->mCount, 18);
    EXPECT_EQ(SkinningMatrixCache::Get(Key(-1))->mCount, 18);
}

TEST_F(SkinningTest, DrawsOfOneFlushShareAnEntryWithinTheScaleTolerance)
{
    const uint64_t start = SkinningMatrixCache::GetComputeCount();
    test::RecordingEffect effect(ep::Id(61));
    RenderObject_Mesh::TriangleSetInstance table;
    EffectParameterBlock block;
    block.mpAgent = mpAgent;
    block.mpSkeleton = &mSkeleton;
    block.mhMesh = mhMesh;
    block.mShaderScale = Vector3(1, 1, 1);
    for (int draw = 0; draw < 100; ++draw) {
        effect.ClearBoundSerials();
        table.BindInterface(K5EffectParameterInterface::kSkinning, block, effect.GetUsedParameters());
        EXPECT_TRUE(effect.ApplyParameters(&table, false));
    }
    EXPECT_EQ(SkinningMatrixCache::GetComputeCount() - start, 1u);
    EXPECT_EQ(effect.mCalls.size(), 100u);

    SkinningMatrixEntry* first = SkinningMatrixCache::Get(Key(0));
    EXPECT_EQ(SkinningMatrixCache::Get(Key(0, Vector3(1.00001f, 1, 1))), first);
    SkinningMatrixEntry* second = SkinningMatrixCache::Get(Key(0, Vector3(1.001f, 1, 1)));
    EXPECT_NE(second, first);
    EXPECT_EQ(SkinningMatrixCache::GetFiledCount(), 2);
    EXPECT_EQ(SkinningMatrixCache::Get(Key(1)), SkinningMatrixCache::Get(Key(1)));
    EXPECT_EQ(SkinningMatrixCache::GetFiledCount(), 3);
    EXPECT_EQ(SkinningMatrixCache::GetComputeCount() - start, 3u);
}

TEST_F(SkinningTest, ReleasingReturnsEntriesToTheFreeListLastInFirstOut)
{
    SkinningMatrixEntry* a = SkinningMatrixCache::Get(Key(0));
    SkinningMatrixEntry* b = SkinningMatrixCache::Get(Key(1));
    SkinningMatrixCache::ReleaseAll();
    EXPECT_EQ(SkinningMatrixCache::GetFiledCount(), 0);
    EXPECT_EQ(SkinningMatrixCache::GetFreeList(), (std::vector<SkinningMatrixEntry*>{a, b}));
    EXPECT_EQ(a->mCount, 0);
    EXPECT_EQ(b->mCount, 0);
    // Reused last in, first out, and computed again.
    SkinningMatrixEntry* again = SkinningMatrixCache::Get(Key(0));
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->mCount, 3);
    EXPECT_EQ(again->mKey.mBonePaletteIndex, 0);
    EXPECT_EQ(SkinningMatrixCache::Get(Key(1)), a);
    // Growth by the larger of the capacity and 8: 18 matrices need 8, then 16, then 32.
    SkinningMatrixCache::ReleaseAll();
    SkinningKey unskinned;
    EXPECT_EQ(SkinningMatrixCache::Get(unskinned)->mCapacity, 32);
    SkinningMatrixCache::Free();
    EXPECT_EQ(SkinningMatrixCache::GetFreeCount(), 0);
}

} // namespace
