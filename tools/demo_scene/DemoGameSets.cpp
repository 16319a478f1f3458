/*
 * Runs a table of set names and key-filling functions through one loop, appending each filled set
 * to the caller's list in serialized form.
 */
#include "DemoGameSets.h"

#include "app/GameEngine.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "propset/PropertySet.h"
#include "render/device/RenderingSystemProps.h"
#include "resources/files/MetaStreamMemory.h"

namespace demo_scene {

bool MakeDemoGameSets(std::vector<DemoFile>& files, std::string& reason)
{
    struct GameSet {
        const char* mName;
        void (*mAddKeys)(PropertySet&);
    };
    const GameSet sets[] = {
        {GameEngine::kGameWindowPrefsName, &GameEngine::AddGameWindowPrefsKeys},
        {GameEngine::kGeneralPrefsName, &GameEngine::AddGeneralPrefsKeys},
        {RenderingSystemProps::kName, &RenderingSystemProps::AddKeys},
    };
    for (const GameSet& s : sets) {
        // A fresh set each pass keeps one entry's keys out of the next file.
        PropertySet set;
        s.mAddKeys(set);
        // Appended first because the writer fills the new entry's bytes in place; a failed write
        // leaves it in the list.
        files.push_back({s.mName, {}});
        if (!MetaStreamMemory::WriteObject(&set, GetMetaClassDescription<PropertySet>(), files.back().mBytes)) {
            reason = std::string("cannot serialize \"") + s.mName + "\"";
            return false;
        }
    }
    return true;
}

} // namespace demo_scene
