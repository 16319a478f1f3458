#include "tool/NoteCategory.h"

Map<String, Color>& NoteCategory::GetCategories()
{
    static Map<String, Color> categories;
    return categories;
}

MailInterface* GetMailInterface() { return nullptr; }
