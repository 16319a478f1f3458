#pragma once
// The serialised layout of a type and its version CRC. A type's current record is built once and
// kept in its description; records of older layouts are read from version record files
// ("%s(%s).vers") and kept for the life of the process.
#include <cstdint>
#include <vector>

#include "core/string/String.h"
#include "core/string/Symbol.h"

class MetaClassDescription;

struct SerializedVersionMemberDesc {
    String mName;
    Symbol mTypeSymbol;
    bool mbBlocked = false;
    uint32_t mSize = 0;
    uint32_t mVersionCrc = 0;
};

struct SerializedVersionInfo {
    using MemberDesc = SerializedVersionMemberDesc;

    String mFileName;
    Symbol mTypeSymbol;
    uint32_t mVersionCrc = 0;
    uint32_t mSize = 0;
    bool mbBlocked = false;
    std::vector<MemberDesc> mMembers;

    // The record of a stored layout, read from its version record file on first need; null when
    // no such file can be read (a later request tries again).
    static SerializedVersionInfo* RetrieveCompiledVersionInfo(Symbol typeSymbol, uint32_t versionCrc);
    // Forgets every record read so far; the next request reads its file again. No record may be
    // in use (no stream is being read).
    static void ReleaseStoredLayouts();
    // "%s(%s).vers" with the cleaned (or raw) type name and the CRC in base 36.
    static String GetFileName(Symbol typeSymbol, uint32_t versionCrc, bool raw);
};

namespace Meta {
// "D3DTexture", "D3DVertexBuffer", "D3DIndexBuffer", "D3DPixelShader" become their K5 names.
String ConvertLegacyTypeName(const String& name);
// Base 36 with digits 0-9 and a-z, no leading zeros.
String ToBase36(uint32_t value);
} // namespace Meta
