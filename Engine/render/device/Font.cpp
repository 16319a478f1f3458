/*
 * Describes fonts and their glyph records to the meta system, so that the generic serializer can
 * store and load them member by member. The description of a font adds a Serialize operation that
 * runs the generic one and then passes its own, stricter verdict on the result.
 */
#include "render/device/Font.h"

#include <cstddef>

#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/MetaShell.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "script/ScriptTypeRegistration.h"

namespace {

constexpr int32_t kOpAccepted17 = 17;

// Uses none of its arguments, so it answers the same for null ones.
MetaOpResult Accept(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// Scripts store the script object of a font cache entry into a Handle<Font> key.
ScriptHandleKeyRegistration<Font> sFontHandleKeys;

} // namespace

void Font::GlyphInfo::InitMetaClassDescription(MetaClassDescription& d)
{
    // Static storage keeps the records alive after the call, for as long as the description may
    // refer to them.
    static MetaMemberDescription sMembers[2];
    Meta::SetMember(sMembers[0], d, "mTexturePage", offsetof(GlyphInfo, mTexturePage), &GetMetaClassDescription<int>);
    Meta::SetMember(sMembers[1], d, "mGlyph", offsetof(GlyphInfo, mGlyph), &GetMetaClassDescription<TRect<float>>);
    Meta::LinkMembers(d, sMembers, 2);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// C++ supports offsetof only conditionally for a class that is not of standard layout, and GCC
// warns about it; the warning is off just around this function.
void Font::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaMemberDescription sMembers[6];
    static MetaOperationDescription sSerialize;
    static MetaOperationDescription sOp17;
    d.mpExt = "font";
    // The slot order is the stored order of the file: moving, adding or dropping a member changes
    // the format.
    Meta::SetMember(sMembers[0], d, "mName", offsetof(Font, mName), &GetMetaClassDescription<String>);
    Meta::SetMember(sMembers[1], d, "mbFiltered", offsetof(Font, mbFiltered), &GetMetaClassDescription<bool>);
    Meta::SetMember(sMembers[2], d, "mHeight", offsetof(Font, mHeight), &GetMetaClassDescription<float>);
    Meta::SetMember(sMembers[3], d, "mWiiScale", offsetof(Font, mWiiScale), &GetMetaClassDescription<float>);
    Meta::SetMember(sMembers[4], d, "mGlyphInfo", offsetof(Font, mGlyphInfo),
                    &GetMetaClassDescription<DCArray<GlyphInfo>>);
    Meta::SetMember(sMembers[5], d, "mTexturePages", offsetof(Font, mTexturePages),
                    &GetMetaClassDescription<DCArray<K5Texture>>);
    Meta::LinkMembers(d, sMembers, 6);
    Meta::InstallOperation(d, sSerialize, eMetaOpSerialize, &Font::MetaOperation_Serialize);
    Meta::InstallOperation(d, sOp17, kOpAccepted17, &Accept);
}
#pragma GCC diagnostic pop

// The members' own results decide: a font whose glyph table or pages did not read whole is not
// reported loaded with half-read arrays.
MetaOpResult Font::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                           void* pUserData)
{
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!pObj || !stream)
        return eMetaOp_Fail;
    const MetaOpResult result = Meta::MetaOperation_Serialize(pObj, pDesc, pMember, stream);
    // A nested member may answer success and only mark the stream as failed, as K5IndexBuffer
    // does, so on reading the stream's flag is asked as well as the result.
    if (result == eMetaOp_Fail || (stream->IsReading() && stream->Failed()))
        return eMetaOp_Fail;
    return eMetaOp_Succeed;
}
