#include "core/TypeName.h"

#include <list>

namespace Meta {

// Names live in a list that is never destroyed, so their texts stay valid at exit.
static const char* KeepName(const String& name)
{
    static auto* sNames = new std::list<String>;
    sNames->push_back(name);
    return sNames->back().c_str();
}

const char* ComposeTemplateName(const char* templateName, std::initializer_list<const char*> args)
{
    String name(templateName);
    name += '<';
    bool first = true;
    for (const char* arg : args) {
        if (!first)
            name += ',';
        name += arg;
        first = false;
    }
    if (name.back() == '>')
        name += ' ';
    name += '>';
    return KeepName(name);
}

const char* ComposePointerName(const char* pointeeName)
{
    return KeepName(String(pointeeName) + " *");
}

} // namespace Meta
