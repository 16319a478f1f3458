/*
 * Keeps one process-wide map of category colours, which Add fills, and supplies a mail interface
 * that is null here.
 */
#include "tool/NoteCategory.h"

#include "core/console/ConsoleBase.h"

Map<String, Color>& NoteCategory::GetCategories()
{
    static Map<String, Color> categories;
    return categories;
}

void NoteCategory::Add(const String& name, const Color& color)
{
    Map<String, Color>& categories = GetCategories();
    for (const auto& entry : categories) {
        if (entry.first.EqualsNoCase(name)) {
            ConsoleOut(kConsoleLevelNotice) << "Warning, Note Category with name \"" << name << "\" already exists\n";
            return;
        }
    }
    categories[name] = color;
}

MailInterface* GetMailInterface() { return nullptr; }
