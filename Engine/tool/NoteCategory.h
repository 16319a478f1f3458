#pragma once
// Authoring-tool services the shutdown releases: the note categories and the mail interface.
#include "core/container/Map.h"
#include "core/math/Color.h"
#include "core/string/String.h"

class NoteCategory {
public:
    // The global map of note categories, by name.
    static Map<String, Color>& GetCategories();
};

// The tool's mail interface: absent in the game.
class MailInterface {
public:
    virtual ~MailInterface() = default;
    virtual void Shutdown() = 0;
};
MailInterface* GetMailInterface();
