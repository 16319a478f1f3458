/*
 * Registers the alignment value with the meta system as a one-int record and adds a conversion
 * from text. The conversion looks the text up in a fixed name table and writes the matching number
 * straight into the object, so the table decides which spellings can be read.
 */
#include "render/objects/TextAlignmentType.h"

#include "core/console/ConsoleBase.h"
#include "meta/MetaShell.h"

namespace {

struct AlignmentName {
    const char* mpName;
    int mValue;
};

constexpr AlignmentName kAlignmentNames[] = {{"Centered", 2}, {"Left Justified", 1}, {"Right Justified", 4},
                                             {"Top", 8},      {"Middle", 16},       {"Bottom", 32},
                                             {"None", 0}};

// The whole text must equal one of the names, case-sensitively; any other text keeps the value
// and is reported, and the operation still succeeds.
MetaOpResult AlignmentFromString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    const String& text = *static_cast<const String*>(u);
    for (const AlignmentName& name : kAlignmentNames) {
        if (text == name.mpName) {
            // The match replaces the whole value and is not combined with the old bits: "Top" read
            // over 2 leaves 8, not 10.
            static_cast<TextAlignmentType*>(p)->mAlignmentType = name.mValue;
            return eMetaOp_Succeed;
        }
    }
    ConsoleOut() << "Attempt to set unknown text alignment type \"" << text << "\"\n";
    return eMetaOp_Succeed;
}

} // namespace

void TextAlignmentType::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaMemberDescription sMember;
    static MetaOperationDescription sOp4;
    static MetaOperationDescription sFromString;
    Meta::InitOneIntRecord(d, sMember, "mAlignmentType", sOp4, true);
    Meta::InstallOperation(d, sFromString, eMetaOpFromString, &AlignmentFromString);
}
