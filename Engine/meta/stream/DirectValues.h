#pragma once
// Values of a few intrinsic types and Symbols serialised without a call through their type's
// Serialize operation, byte for byte as that operation stores them: for callers that store
// thousands of small values (the keys of property sets). The form is found once per type; a type
// whose Serialize is none of the operations below has no direct form and goes through its
// operation as before.
#include <cstdint>
#include <cstring>

#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "meta/MetaOperation.h"
#include "meta/stream/MetaStream.h"

class MetaClassDescription;

namespace Meta {

enum class DirectForm : uint8_t {
    kNone,    // through the type's operation
    kWord,    // four bytes as they lie in memory (int, unsigned int, float)
    kBool,    // '1' or '0'
    kString,  // the length word, then the bytes
    kSymbol,  // the CRC as two words, then an empty debug text (read only where the file has them)
};

// The direct form of the type's installed Serialize operation.
DirectForm GetDirectForm(MetaClassDescription* type);

// Writes the value as its operation would. A Symbol's operation also enters its type in the
// stream's type table on every write: the caller enters it before the first value it writes.
inline void WriteDirect(MetaStream& stream, DirectForm form, void* value)
{
    switch (form) {
    case DirectForm::kWord:
        stream.WriteData(value, 4);
        break;
    case DirectForm::kBool: {
        const char c = *static_cast<const bool*>(value) ? '1' : '0';
        stream.WriteData(&c, 1);
        break;
    }
    case DirectForm::kString:
        stream.SerializeString(*static_cast<String*>(value));
        break;
    case DirectForm::kSymbol: {
        const uint64_t crc = static_cast<const Symbol*>(value)->mCrc64;
        const uint32_t words[3] = {(uint32_t)crc, (uint32_t)(crc >> 32), 0};
        stream.WriteData(words, 12);
        break;
    }
    case DirectForm::kNone:
        break;
    }
}

// Reads the value as its operation would, with the result it would give; `debugStrings` is the
// stream's HasDebugStrings, asked once by the caller.
inline MetaOpResult ReadDirect(MetaStream& stream, DirectForm form, void* value, bool debugStrings)
{
    switch (form) {
    case DirectForm::kWord: {
        uint8_t bytes[4];
        if (stream.ReadData(bytes, 4) != 4)
            return eMetaOp_Fail;
        std::memcpy(value, bytes, 4);
        return eMetaOp_Succeed;
    }
    case DirectForm::kBool: {
        char c = 0;
        if (stream.ReadData(&c, 1) != 1)
            return eMetaOp_Fail;
        *static_cast<bool*>(value) = c == '1';
        return eMetaOp_Succeed;
    }
    case DirectForm::kString:
        stream.SerializeString(*static_cast<String*>(value));
        return stream.Failed() ? eMetaOp_Fail : eMetaOp_Succeed;
    case DirectForm::kSymbol: {
        uint32_t words[2] = {0, 0};
        if (stream.ReadData(words, 8) != 8)
            return eMetaOp_Fail;
        static_cast<Symbol*>(value)->mCrc64 = (uint64_t)words[0] | ((uint64_t)words[1] << 32);
        if (debugStrings) {
            String debug;
            stream.SerializeString(debug);
        }
        return eMetaOp_Succeed;
    }
    case DirectForm::kNone:
        break;
    }
    return eMetaOp_Fail;
}

} // namespace Meta
