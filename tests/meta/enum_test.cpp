/*
 * Checks the enum wrappers, which are described as records around one int and turned into names
 * and back by their installed operations. The tests run operations on a value through its
 * description and then look at the result, the value and the last console line. A failed lookup
 * has to leave its target as it was. The last test stores an enum as a member of MovieCaptureInfo
 * and reads it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/MovieCaptureInfo.h"
#include "chore/ActingPalette.h"
#include "core/console/ConsoleBase.h"
#include "dialog/DialogItem.h"
#include "dlg/DlgNodeCriteria.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaOperations.h"
#include "path/NavCam.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"

namespace {
struct EnumFixture : test::ConsoleTest {
    // The description follows from the static type of the argument, so a test cannot pair a value
    // with the name table of another enum.
    template <class E>
    MetaOpResult Op(E& e, int id, void* u)
    {
        return Meta::PerformOperation(&e, GetMetaClassDescription<E>(), nullptr, id, u);
    }
};
} // namespace

TEST_F(EnumFixture, DescriptionShape)
{
    MetaClassDescription* d = GetMetaClassDescription<NavCam::EnumMode>();
    // Just the int: the EnumBase part, listed as a second member below, adds no bytes.
    EXPECT_EQ(d->mClassSize, 4u);
    EXPECT_EQ(d->mFlags & ~MetaFlag_Initialized, 0x8008u);
    EXPECT_EQ(d->GetTypeName(), "NavCam::EnumMode");
    ASSERT_NE(d->mpFirstMember, nullptr);
    EXPECT_STREQ(d->mpFirstMember->mpName, "mVal");
    EXPECT_EQ(d->mpFirstMember->mFlags, (uint32_t)MemberFlag_EnumInt);
    EXPECT_STREQ(d->mpFirstMember->mpNextMember->mpName, "Baseclass_EnumBase");
    // The base class is found through the member list, where it is linked as Baseclass_EnumBase
    // behind mVal.
    EXPECT_TRUE(d->IsDerivedFrom(GetMetaClassDescription<EnumBase>()));
    EXPECT_EQ(GetMetaClassDescription<EnumBase>()->mFlags & MetaFlag_NotSerialized, (uint32_t)MetaFlag_NotSerialized);
    // The value list starts with the last value of the table.
    MetaEnumDescription* first = d->mpFirstMember->GetEnumValues();
    EXPECT_STREQ(first->mpEnumName, "eDynamicConversationCamera");
    // Operations installed in the order ConvertFrom, FromString, ToString.
    EXPECT_EQ(d->mpOperations->mId, eMetaOpToString);
    EXPECT_EQ(d->mpOperations->mpNext->mId, eMetaOpFromString);
    EXPECT_EQ(d->mpOperations->mpNext->mpNext->mId, eMetaOpConvertFrom);
}

// Matching is exact: other case, a trailing blank, a mere prefix and empty text all fail, and the
// value keeps the 3 it got from "eOrbit".
TEST_F(EnumFixture, FromStringMatchesWholeNamesOnly)
{
    NavCam::EnumMode m;
    String text("eOrbit");
    EXPECT_EQ(Op(m, eMetaOpFromString, &text), eMetaOp_Succeed);
    EXPECT_EQ(m.mVal, 3);
    for (const char* bad : {"eorbit", "eOrbit ", "eOrb", ""}) {
        String t(bad);
        EXPECT_EQ(Op(m, eMetaOpFromString, &t), eMetaOp_Fail) << bad;
        EXPECT_EQ(m.mVal, 3);
    }
    // The empty text was the last one tried, so its message is the one left. The message gives the
    // enum's name without the NavCam scope.
    EXPECT_EQ(LastLine(), "MetaOperation_FromString: EnumMode - Enum value \"\" not found!");
    String orb("eOrb");
    Op(m, eMetaOpFromString, &orb);
    EXPECT_EQ(LastLine(), "MetaOperation_FromString: EnumMode - Enum value \"eOrb\" not found!");

    DlgNodeCriteria::EnumTestT t;
    String empty;
    EXPECT_EQ(Op(t, eMetaOpFromString, &empty), eMetaOp_Fail);
    ActingPalette::EnumEndRelativeTo e;
    String end("end");
    EXPECT_EQ(Op(e, eMetaOpFromString, &end), eMetaOp_Succeed);
    EXPECT_EQ(e.mVal, 2);
}

TEST_F(EnumFixture, ToStringAndConvertFrom)
{
    DialogItem::EnumPlaybackMode p;
    p.mVal = 0;
    String out;
    EXPECT_EQ(Op(p, eMetaOpToString, &out), eMetaOp_Succeed);
    EXPECT_EQ(out, "sequential_looping");

    NavCam::EnumMode m;
    // 0 has no name in this table, whereas the playback mode above has one for it. The output text
    // must survive the failure.
    m.mVal = 0;
    out = "kept";
    EXPECT_EQ(Op(m, eMetaOpToString, &out), eMetaOp_Fail);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(LastLine(), "MetaOperation_Totring: EnumMode - Value \"0\" not found!");

    MovieCaptureInfo::EnumCompressorType c;
    // The conversion takes the number as it is, and ToString then finds the name that belongs to
    // 5.
    int five = 5;
    MetaTypedObject src{&five, GetMetaClassDescription<int>()};
    EXPECT_EQ(Op(c, eMetaOpConvertFrom, &src), eMetaOp_Succeed);
    Op(c, eMetaOpToString, &out);
    EXPECT_EQ(out, "IV50");

    // The default conversion turns an enum into an int.
    int target = 0;
    // The default conversion is called directly, since the fixture does not install the operations
    // of int.
    MetaTypedObject fromEnum{&c, GetMetaClassDescription<MovieCaptureInfo::EnumCompressorType>()};
    EXPECT_EQ(Meta::MetaOperation_ConvertFrom(&target, GetMetaClassDescription<int>(), nullptr, &fromEnum),
              eMetaOp_Succeed);
    EXPECT_EQ(target, 5);
}

TEST_F(EnumFixture, EmptyTextFailsForEveryEnum)
{
    for (MetaClassDescription* d :
         {GetMetaClassDescription<NavCam::EnumMode>(), GetMetaClassDescription<MovieCaptureInfo::EnumCompressorType>(),
          GetMetaClassDescription<DialogItem::EnumPlaybackMode>(), GetMetaClassDescription<ActingPalette::EnumActiveDuring>(),
          GetMetaClassDescription<ActingPalette::EnumEndRelativeTo>(), GetMetaClassDescription<DlgNodeCriteria::EnumTestT>(),
          GetMetaClassDescription<DlgNodeCriteria::EnumThresholdT>(),
          GetMetaClassDescription<DlgNodeCriteria::EnumDefaultResultT>()}) {
        // A plain int takes the place of the enum object, because the description alone selects
        // the operation and the name table. Starting at 1 shows that a failure does not reset the
        // value.
        int value = 1;
        String empty;
        EXPECT_EQ(Meta::PerformOperation(&value, d, nullptr, eMetaOpFromString, &empty), eMetaOp_Fail)
            << d->GetTypeName();
        EXPECT_EQ(value, 1);
    }
    // Belongs to the last description of the list above, so a reordering there changes the
    // expected name.
    EXPECT_EQ(LastLine(), "MetaOperation_FromString: EnumDefaultResultT - Enum value \"\" not found!");
}

TEST_F(EnumFixture, MovieCaptureInfoStoresTheEnumInALengthBlock)
{
    // The other tests get by with the enums' own operations. This one serializes a whole record
    // and installs the intrinsics first.
    Meta::InstallIntrinsics();
    MovieCaptureInfo info;
    info.mCType.mVal = 2;
    std::vector<uint8_t> file = test::WriteStream(
        [&](MetaStream& s) {
            EXPECT_EQ(Meta::PerformOperation(&info, GetMetaClassDescription<MovieCaptureInfo>(), nullptr,
                                             eMetaOpSerialize, &s),
                      eMetaOp_Succeed);
        },
        false);
    // Copies the word out, so the offset need not be aligned.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &file[at], 4);
        return v;
    };
    // The word at offset 4 counts header entries of 12 bytes each, which follow the first 8 bytes.
    // With two entries the body would start at 8 + 24 = 32.
    size_t body = 8 + u32(4) * 12;
    // 4 bytes for mFPS, 4 for the block length and 4 for the enum value.
    ASSERT_EQ(file.size(), body + 12);
    EXPECT_EQ(u32(body), 30u);     // mFPS, no block
    EXPECT_EQ(u32(body + 4), 8u);  // the block of mCType: its length field and the value
    EXPECT_EQ(u32(body + 8), 2u);

    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    MovieCaptureInfo in;
    EXPECT_EQ(Meta::PerformOperation(&in, GetMetaClassDescription<MovieCaptureInfo>(), nullptr, eMetaOpSerialize, &r),
              eMetaOp_Succeed);
    // 30 was never set on info, so a fresh object holds it too. The 2 in mCType is what proves
    // that the read took place.
    EXPECT_EQ(in.mFPS, 30);
    EXPECT_EQ(in.mCType.mVal, 2);
}
