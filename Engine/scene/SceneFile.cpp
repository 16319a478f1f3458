// Reading and writing scenes and their records through the meta stream.
#include "scene/SceneFile.h"

#include <vector>

#include "core/console/ConsoleBase.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "propset/PropertySetPostLoadQueue.h"
#include "scene/Scene.h"
#include "scene/SceneReferences.h"

namespace {

// Keeps the load batch open for the records and closes it on every way out.
struct LoadBatch {
    LoadBatch() { PropertySetPostLoadQueue::BeginBatch(); }
    ~LoadBatch() { PropertySetPostLoadQueue::EndBatch(); }
    LoadBatch(const LoadBatch&) = delete;
    LoadBatch& operator=(const LoadBatch&) = delete;
};

bool WriteRecords(Scene& scene, MetaStream& stream)
{
    uint32_t count = (uint32_t)scene.mAgentList.GetCount();
    stream.WriteData(&count, 4);
    MetaClassDescription* infoDesc = GetMetaClassDescription<Scene::AgentInfo>();
    bool ok = true;
    for (Scene::AgentInfo* info = scene.mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo>::Next(info))
        ok = Meta::PerformOperation(info, infoDesc, nullptr, eMetaOpSerialize, &stream) != eMetaOp_Fail && ok;
    return ok;
}

// Appends the records read to the list. The count must fit the bytes left before any record is
// made; reading stops at the first record that fails.
bool ReadRecords(Scene& scene, MetaStream& stream)
{
    uint32_t count = 0;
    if (stream.ReadData(&count, 4) != 4) {
        stream.SetFailed();
        ConsoleOut(kConsoleLevelMessage) << "Scene::Serialize: (\"" << stream.mName
                                         << "\") the agent record count is missing\n";
        return false;
    }
    const uint32_t remaining = stream.GetRemainingBytes();
    if ((uint64_t)count * SceneFile::kMinRecordBytes > remaining) {
        stream.SetFailed();
        ConsoleOut(kConsoleLevelMessage) << "Scene::Serialize: (\"" << stream.mName << "\") " << (int)count
                                         << " agent records do not fit the " << (int)remaining
                                         << " bytes that remain\n";
        return false;
    }
    MetaClassDescription* infoDesc = GetMetaClassDescription<Scene::AgentInfo>();
    for (uint32_t i = 0; i < count; ++i) {
        auto* info = new Scene::AgentInfo;
        if (Meta::PerformOperation(info, infoDesc, nullptr, eMetaOpSerialize, &stream) == eMetaOp_Fail ||
            stream.Failed()) {
            delete info;
            stream.SetFailed();
            ConsoleOut(kConsoleLevelMessage) << "Scene::Serialize: (\"" << stream.mName << "\") agent record "
                                             << (int)i << " of " << (int)count << " could not be read\n";
            return false;
        }
        scene.mAgentList.AddTail(info);
    }
    return true;
}

// Drops the transient records in one walk, then enters the others into the map in list order
// (the later of two equal lower-cased names wins). The map is built after the drop so that it
// never names a dropped record and always names a kept one.
void IndexRecords(Scene& scene)
{
    for (Scene::AgentInfo* info = scene.mAgentList.GetHead(); info;) {
        Scene::AgentInfo* next = LinkedList<Scene::AgentInfo>::Next(info);
        if (info->IsTransient()) {
            scene.mAgentList.Remove(info);
            delete info;
        }
        info = next;
    }
    scene.mAgentMap.clear();
    scene.mAgentMap.reserve((size_t)scene.mAgentList.GetCount());
    for (Scene::AgentInfo* info = scene.mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo>::Next(info))
        scene.mAgentMap[info->mAgentName.LowerCaseCopy()] = info;
}

} // namespace

namespace SceneFile {

MetaOpResult SerializeScene(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, void* pUserData)
{
    auto* scene = static_cast<Scene*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!scene || !stream)
        return eMetaOp_Fail;

    bool ok = Meta::MetaOperation_Serialize(scene, pDesc, pMember, stream) == eMetaOp_Succeed;
    if (stream->IsReading() && (!ok || stream->Failed())) {
        ConsoleOut(kConsoleLevelMessage) << "Scene::Serialize: (\"" << stream->mName
                                         << "\") the scene's settings could not be read\n";
        return eMetaOp_Fail;
    }

    stream->BeginBlock();
    {
        // The records' sets are tied to their parents once the last record is in.
        LoadBatch batch;
        ok = (stream->IsWriting() ? WriteRecords(*scene, *stream) : ReadRecords(*scene, *stream)) && ok;
    }
    stream->EndBlock();

    if (stream->IsReading()) {
        IndexRecords(*scene);
        if (ok && stream->Failed()) {
            ConsoleOut(kConsoleLevelMessage) << "Scene::Serialize: (\"" << stream->mName
                                             << "\") the agent records do not match their block\n";
            ok = false;
        }
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOpResult SerializeAgentInfo(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                void* pUserData)
{
    auto* info = static_cast<Scene::AgentInfo*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!info || !stream)
        return eMetaOp_Fail;
    if (stream->IsReading())
        return Meta::MetaOperation_Serialize(info, pDesc, pMember, stream);

    // The sets of the same agent in referenced scenes are parents only while the scenes are
    // together; they are not part of the record.
    std::vector<Handle<PropertySet>> referenced = SceneReferences::TakeReferencedParents(*info);
    MetaOpResult result = Meta::MetaOperation_Serialize(info, pDesc, pMember, stream);
    for (const Handle<PropertySet>& parent : referenced)
        info->mAgentSceneProps.AddParent(parent, false);
    return result;
}

} // namespace SceneFile
