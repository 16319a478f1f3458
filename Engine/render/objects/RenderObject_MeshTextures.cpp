// The texture instances of a mesh object and their animation: the record, its copies and type
// description, and the mixers through which animations move, scale, rotate, swap and hide one
// object's diffuse textures.
#include <cstddef>
#include <new>

#include "anim/AnimationMixer.h"
#include "anim/AnimationValueInterfaceBase.h"
#include "anim/PlaybackController.h"
#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "meta/MetaMembers.h"
#include "render/device/K5Texture.h"
#include "render/objects/RenderObject_Mesh.h"

// One mixer for each value of a texture that can be animated. An instance gets this block only
// when its first animation arrives, so textures that stay still cost no more than a null pointer.
struct RenderObject_Mesh::TextureAnimation {
    AnimationMixer<float> mXlateU;
    AnimationMixer<float> mXlateV;
    AnimationMixer<float> mScaleU;
    AnimationMixer<float> mScaleV;
    AnimationMixer<float> mRotate;
    AnimationMixer<String> mTexture;
    AnimationMixer<bool> mVisible;
};

namespace {

// The kinds of animated value a mesh takes, from the highest byte of the value's flags.
enum TextureValueKind : int {
    // The numbers are matched against the top byte of a value's flags, so they must not be
    // renumbered. Flags of 0x11000000 shifted right by 24 give 17, a move along U.
    kTextureMoveU = 17,
    kTextureMoveV = 18,
    kTextureScaleU = 19,
    kTextureScaleV = 20,
    kTextureRotate = 21,
    kTextureName = 22,
    kTextureVisible = 23,
};

// The storage comes from EngineHeap and the object is built in place, so it must be released
// through FreeAnimation and not with delete. Gives null when the heap has no room.
RenderObject_Mesh::TextureAnimation* NewTextureAnimation()
{
    void* storage = EngineHeap::Alloc(sizeof(RenderObject_Mesh::TextureAnimation));
    return storage ? new (storage) RenderObject_Mesh::TextureAnimation() : nullptr;
}

// A mixed float reaches its field in full at a whole contribution, else in proportion to it.
void MixTextureValue(AnimationMixer<float>& mixer, float& field)
{
    // Must run first, as the value and contribution read below are its results.
    mixer.ComputeValue(0.0f);
    const float c = mixer.GetContribution(1.0f);
    // With a field of 2, a mixed value of 4 and a contribution of 0.25, the field becomes 2.5. The
    // next update starts from 2.5, not from 2. A contribution of zero leaves the field as it was.
    if (c > 0.999999f)
        field = mixer.mValue;
    else
        field += (mixer.mValue - field) * c;
}

} // namespace

// ---- The record ----

RenderObject_Mesh::TextureInstance::TextureInstance(const TextureInstance& other)
    : mhTexture(other.mhTexture),
      mpMoviePlayer(other.mpMoviePlayer),
      mLightingGroup(other.mLightingGroup),
      bHide(other.bHide),
      bDebugLighting(other.bDebugLighting),
      mShaderScale(other.mShaderScale),
      mXlateU(other.mXlateU),
      mXlateV(other.mXlateV),
      mScaleU(other.mScaleU),
      mScaleV(other.mScaleV),
      mRotate(other.mRotate)
{
}

// Takes over the values but not the animation block, as the copy constructor does. Each block has
// one owner, and a shared one would be freed twice.
RenderObject_Mesh::TextureInstance& RenderObject_Mesh::TextureInstance::operator=(const TextureInstance& other)
{
    // Without this, assigning an instance to itself would throw away its own animation.
    if (this == &other)
        return *this;
    mhTexture = other.mhTexture;
    mpMoviePlayer = other.mpMoviePlayer;
    mLightingGroup = other.mLightingGroup;
    bHide = other.bHide;
    bDebugLighting = other.bDebugLighting;
    mShaderScale = other.mShaderScale;
    mXlateU = other.mXlateU;
    mXlateV = other.mXlateV;
    mScaleU = other.mScaleU;
    mScaleV = other.mScaleV;
    mRotate = other.mRotate;
    // The block animated this instance's old values; a new animation makes a new one.
    FreeAnimation();
    return *this;
}

RenderObject_Mesh::TextureInstance::~TextureInstance() { FreeAnimation(); }

// Undoes NewTextureAnimation in reverse: the destructor first, then the storage. The pointer is
// cleared so that a second call does nothing and a later animation can make a new block.
void RenderObject_Mesh::TextureInstance::FreeAnimation()
{
    if (!mpAnimation)
        return;
    mpAnimation->~TextureAnimation();
    EngineHeap::Free(mpAnimation);
    mpAnimation = nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void RenderObject_Mesh::TextureInstance::InitMetaClassDescription(MetaClassDescription& d)
{
    // Static because the description goes on referring to these entries after the call. The
    // texture handle, movie player and animation block are not among them.
    static MetaMemberDescription sMembers[9];
    using T = TextureInstance;
    MetaMemberDescription* m = sMembers;
    Meta::SetMember(m[0], d, "mLightingGroup", offsetof(T, mLightingGroup), &GetMetaClassDescription<String>);
    Meta::SetMember(m[1], d, "bHide", offsetof(T, bHide), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[2], d, "bDebugLighting", offsetof(T, bDebugLighting), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[3], d, "mShaderScale", offsetof(T, mShaderScale), &GetMetaClassDescription<Vector3>);
    Meta::SetMember(m[4], d, "mXlateU", offsetof(T, mXlateU), &GetMetaClassDescription<float>);
    Meta::SetMember(m[5], d, "mXlateV", offsetof(T, mXlateV), &GetMetaClassDescription<float>);
    Meta::SetMember(m[6], d, "mScaleU", offsetof(T, mScaleU), &GetMetaClassDescription<float>);
    Meta::SetMember(m[7], d, "mScaleV", offsetof(T, mScaleV), &GetMetaClassDescription<float>);
    Meta::SetMember(m[8], d, "mRotate", offsetof(T, mRotate), &GetMetaClassDescription<float>);
    // The count must match both the array size and the entries filled above, 0 to 8.
    Meta::LinkMembers(d, m, 9);
}
#pragma GCC diagnostic pop

// ---- Animation ----

bool RenderObject_Mesh::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value)
{
    // True from this method means that the value's name matches a diffuse texture of the mesh and
    // that its block exists. It is also returned for a kind no mixer takes or for a null
    // controller, when nothing is added.
    if (!value || value->mName == Symbol())
        return false;
    D3DMesh* mesh = LoadMesh();
    if (!mesh) {
        ConsoleOut() << "RenderObject_Mesh::AddAnimatedValue" << ": Attempting to animate mesh \""
                     << mhD3DMesh.GetObjectName() << "\", but the mesh could not be loaded.\n";
        return false;
    }
    int32_t index = -1;
    // The first texture with the name wins. Its position among the mesh's names is also its
    // position among this object's texture instances.
    for (int32_t i = 0; i < mesh->mDiffuseTextureNames.mSize; ++i) {
        if (Symbol(mesh->mDiffuseTextureNames[i]) == value->mName) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;
    PrepareToDraw();
    // Checked after PrepareToDraw, since the name list belongs to the mesh and the instances to
    // this object.
    if (index >= mTextureInstances.mSize)
        return false;
    TextureInstance& instance = mTextureInstances[index];
    if (!instance.mpAnimation)
        instance.mpAnimation = NewTextureAnimation();
    TextureAnimation* block = instance.mpAnimation;
    if (!block)
        return false;
    AnimationValueInterfaceBase* mixer = nullptr;
    // Unsigned before the shift, so that a set top bit does not turn the kind into a negative
    // number.
    switch ((uint32_t)value->mFlags >> 24) {
    case kTextureMoveU: mixer = &block->mXlateU; break;
    case kTextureMoveV: mixer = &block->mXlateV; break;
    case kTextureScaleU: mixer = &block->mScaleU; break;
    case kTextureScaleV: mixer = &block->mScaleV; break;
    case kTextureRotate: mixer = &block->mRotate; break;
    case kTextureName: mixer = &block->mTexture; break;
    case kTextureVisible: mixer = &block->mVisible; break;
    default: break;
    }
    if (mixer && controller)
        mixer->AddValue(controller, value, 1.0f, nullptr);
    return true;
}

// Writes the mixed values into the fields that drawing reads, such as those SubmitTriangleSet
// copies into its parameter block. Instances without a block keep their values.
void RenderObject_Mesh::UpdateAnimatedValues()
{
    PrepareToDraw();
    for (TextureInstance& instance : mTextureInstances) {
        TextureAnimation* block = instance.mpAnimation;
        if (!block)
            continue;
        MixTextureValue(block->mXlateU, instance.mXlateU);
        MixTextureValue(block->mXlateV, instance.mXlateV);
        MixTextureValue(block->mScaleU, instance.mScaleU);
        MixTextureValue(block->mScaleV, instance.mScaleV);
        MixTextureValue(block->mRotate, instance.mRotate);

        block->mTexture.ComputeValue(0.0f);
        const String& name = block->mTexture.mValue;
        // The name is compared without regard to case, so an unchanged texture is not looked up
        // again at each update. A name that does not load leaves the current texture in place.
        if (!name.empty() && !name.EqualsNoCase(instance.mhTexture.GetObjectName())) {
            Handle<K5Texture> texture(name);
            if (texture.GetHandleObjectPointer())
                instance.mhTexture = texture;
        }

        block->mVisible.ComputeValue(0.0f);
        // A flag cannot be blended, so it switches at half. An animation of not visible hides the
        // texture at a contribution of 0.6, while at 0.4 bHide keeps its earlier value.
        if (block->mVisible.IsConstant() || block->mVisible.GetContribution(1.0f) >= 0.5f)
            instance.bHide = !block->mVisible.mValue;
    }
}

// Removes the controller from all seven mixers of each block, whichever of them it fed. The blocks
// stay, and so do the values last written to the fields.
void RenderObject_Mesh::RemoveAnimatedValues(PlaybackController* controller)
{
    for (TextureInstance& instance : mTextureInstances) {
        TextureAnimation* block = instance.mpAnimation;
        if (!block)
            continue;
        block->mXlateU.RemoveValue(controller);
        block->mXlateV.RemoveValue(controller);
        block->mScaleU.RemoveValue(controller);
        block->mScaleV.RemoveValue(controller);
        block->mRotate.RemoveValue(controller);
        block->mTexture.RemoveValue(controller);
        block->mVisible.RemoveValue(controller);
    }
}
