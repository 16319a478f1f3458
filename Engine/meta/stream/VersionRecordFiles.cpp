/*
 * Turns a type symbol and version CRC into a stored layout record, reading the record's file on
 * the first request and answering from a two-level map afterwards. The file is parsed into a local
 * record that enters the map only if the stream did not fail, so a half-read record is not handed
 * out. Types are stored either as 64-bit symbols or as names, and names are resolved through the
 * class descriptions.
 */
#include "meta/stream/SerializedVersionInfo.h"

#include <map>

#include "meta/MetaClassDescription.h"
#include "meta/stream/MetaStream.h"
#include "meta/stream/MetaStreamFiles.h"

namespace {
// Records of stored layouts, by type Symbol and version CRC, kept for the life of the process.
std::map<unsigned long long, std::map<uint32_t, SerializedVersionInfo>>& StoredLayouts()
{
    static auto* sMap = new std::map<unsigned long long, std::map<uint32_t, SerializedVersionInfo>>;
    return *sMap;
}

Symbol ResolveStoredTypeName(const String& name)
{
    if (MetaClassDescription* d = MetaClassDescription::FindBySymbol(Symbol(name)))
        return d->mTypeSymbol;
    if (MetaClassDescription* d = MetaClassDescription::FindBySymbol(Symbol(Meta::ConvertLegacyTypeName(name))))
        return d->mTypeSymbol;
    return Symbol();
}

// The low word comes first: words 1 and 2 give 0x0000000200000001.
Symbol ReadSymbol(MetaStream& s)
{
    uint32_t words[2] = {0, 0};
    s.ReadData(words, 8);
    return Symbol::FromCrc((unsigned long long)words[0] | ((unsigned long long)words[1] << 32));
}
} // namespace

void SerializedVersionInfo::ReleaseStoredLayouts() { StoredLayouts().clear(); }

SerializedVersionInfo* SerializedVersionInfo::RetrieveCompiledVersionInfo(Symbol typeSymbol, uint32_t versionCrc)
{
    auto& inner = StoredLayouts()[typeSymbol.mCrc64];
    auto found = inner.find(versionCrc);
    if (found != inner.end())
        return &found->second;

    String name = GetFileName(typeSymbol, versionCrc, false);
    const MetaStreamFiles* files = Meta::GetStreamFiles();
    if (!files || !files->mpExists(name))
        name = GetFileName(typeSymbol, versionCrc, true);
    MetaStream s;
    if (!s.Open(name, eMetaStream_Read, 0))
        return nullptr;

    SerializedVersionInfo r;
    r.mTypeSymbol = typeSymbol;
    r.mVersionCrc = versionCrc;
    r.mFileName = name;
    int32_t first = 0;
    s.ReadData(&first, 4);
    int32_t version = 0;
    // A first word of -1 means a version word follows. Otherwise it counts bytes to skip (12 skips
    // 12, 0 skips none) and version stays 0, so types are read as names. Any other negative value,
    // or a count beyond the remaining bytes, fails the stream.
    if (first == -1) {
        s.ReadData(&version, 4);
    } else if (first > 0 && (uint32_t)first <= s.GetRemainingBytes()) {
        s.Skip(first);
    } else if (first != 0) {
        s.SetFailed();
    }
    if (version == 1) {
        r.mTypeSymbol = ReadSymbol(s);
    } else if (version == 0) {
        String typeName;
        s.SerializeString(typeName);
        Symbol found = ResolveStoredTypeName(typeName);
        // An unresolved name keeps the requested symbol here, while an unresolved member type
        // below becomes empty.
        if (!found.IsEmpty())
            r.mTypeSymbol = found;
    }
    uint32_t count = 0;
    char blocked = 0;
    s.ReadData(&r.mVersionCrc, 4);
    s.ReadData(&r.mSize, 4);
    s.ReadData(&blocked, 1);
    s.ReadData(&count, 4);
    r.mbBlocked = blocked == '1';
    // Each member takes at least 4 + 8 + 4 + 1 + 4 bytes (0 when the type is a name string).
    if ((uint64_t)count * 17 > s.GetRemainingBytes())
        s.SetFailed();
    for (uint32_t i = 0; i < count && !s.Failed(); ++i) {
        SerializedVersionMemberDesc m;
        s.SerializeString(m.mName);
        if (version == 1) {
            m.mTypeSymbol = ReadSymbol(s);
        } else if (version == 0) {
            String typeName;
            s.SerializeString(typeName);
            m.mTypeSymbol = ResolveStoredTypeName(typeName);
        }
        char b = 0;
        s.ReadData(&m.mSize, 4);
        s.ReadData(&b, 1);
        s.ReadData(&m.mVersionCrc, 4);
        m.mbBlocked = b == '1';
        r.mMembers.push_back(m);
    }
    bool failed = s.Failed();
    s.Close();
    if (failed)
        return nullptr;
    // Keyed by the requested CRC, not the one read from the file, so the same request finds it
    // next time. Map nodes do not move, so the pointer outlives later insertions, until
    // ReleaseStoredLayouts.
    SerializedVersionInfo& stored = inner[versionCrc];
    stored = std::move(r);
    return &stored;
}
