#pragma once
// Authoring-tool services the shutdown releases: the note categories and the mail interface.
#include "core/container/Map.h"
#include "core/math/Color.h"
#include "core/string/String.h"

class NoteCategory {
public:
    // The global map of note categories, by name.
    static Map<String, Color>& GetCategories();
    // Adds a category; when one of that name exists (names compared without regard to case)
    // nothing changes and a warning is logged.
    static void Add(const String& name, const Color& color);
};

// The tool's mail interface: absent in the game.
class MailInterface {
public:
    virtual ~MailInterface() = default;
    virtual void Shutdown() = 0;
};
MailInterface* GetMailInterface();
