// Loads the input as a save game the way the frame after LoadGame does: the file system serves it
// as "fuzz.save"; it is read whole and checked, and restored when a save may be, with a runtime
// set and two agents present that the saved entries may fill, move and attach. Then the save
// image is looked for at the file's end. Nothing may crash, hang or read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "app/SaveGame.h"
#include "propset/RuntimeProperties.h"
#include "scene/Agent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    files.Put("fuzz.save", fuzz::Bytes(data, data + size));
    // The script a save may name.
    files.Put("game.lenc", fuzz::Bytes());
    fuzz::CacheScope cache;
    {
        Handle<PropertySet> state = GetOrCreateRuntimePropertySet("state.prop");
        if (!Node::HasPool())
            Node::CreatePool();
        Ptr<Agent> first = Agent::Create("first", nullptr);
        Ptr<Agent> second = Agent::Create("second", nullptr);
        SaveGame::RequestLoad("fuzz");
        SaveGame::ProcessPendingLoad();
        SaveGame::ApplySavedAgents();
        SaveGame::LoadSaveImage("fuzz");
        SaveGame::GetLoadedSave() = SaveGame();
        for (Ptr<Agent>* agent : {&first, &second}) {
            while (Node* child = (*agent)->GetNode()->GetFirstChild())
                child->Detach(true);
            (*agent)->GetNode()->Detach(true);
            Agent::Destroy(*agent);
        }
    }
    return 0;
}
