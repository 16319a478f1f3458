/*
 * Builds a version record's file name from its type's name and layout CRC, and converts old type
 * names so that they can be looked up under their current ones.
 */
#include "meta/stream/SerializedVersionInfo.h"

#include "meta/MetaClassDescription.h"

namespace Meta {

String ToBase36(uint32_t value)
{
    if (value == 0)
        return String("0");
    char digits[16];
    int n = 0;
    // Digits come out lowest first and are reversed below: 46 gives 'a', then '1', so the text is
    // "1a".
    while (value) {
        uint32_t d = value % 36;
        digits[n++] = (char)(d < 10 ? '0' + d : 'a' + (d - 10));
        value /= 36;
    }
    String out;
    while (n)
        out += digits[--n];
    return out;
}

String ConvertLegacyTypeName(const String& name)
{
    static const char* const kPairs[][2] = {{"D3DTexture", "K5Texture"},
                                            {"D3DVertexBuffer", "K5VertexBuffer"},
                                            {"D3DIndexBuffer", "K5IndexBuffer"},
                                            {"D3DPixelShader", "K5PixelShader"}};
    String out(name);
    // Replaces the first match of each pair, also inside a longer name; a name without a match
    // comes back unchanged.
    for (auto& p : kPairs) {
        size_t pos = out.find(p[0]);
        if (pos != String::npos)
            out.replace(pos, std::char_traits<char>::length(p[0]), p[1]);
    }
    return out;
}

} // namespace Meta

String SerializedVersionInfo::GetFileName(Symbol typeSymbol, uint32_t versionCrc, bool raw)
{
    MetaClassDescription* d = MetaClassDescription::FindBySymbol(typeSymbol);
    String namePart;
    if (d)
        namePart = raw ? String(d->mpTypeInfoName) : d->GetTypeName();
    String name = namePart + "(" + Meta::ToBase36(versionCrc) + ").vers";
    // Must run before spaces become underscores, or "class " would no longer match. "class
    // Handle<class T>" with CRC 46 ends as "Handle_T_(1a).vers".
    for (size_t pos = name.find("class "); pos != String::npos; pos = name.find("class ", pos))
        name.erase(pos, 6);
    for (char& c : name)
        if (c == ':' || c == '"' || c == '<' || c == '>' || c == ' ' || c == '*' || c == '?')
            c = '_';
    return name;
}
