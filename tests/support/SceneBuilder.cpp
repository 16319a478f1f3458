/*
 * Builds scenes, property sets and archives in memory and returns them as the bytes of their
 * files, so tests need no stored data. A SceneBuilder gathers agent records and references in one
 * Scene, and Write serializes whatever it holds at that moment. Scenes and sets go through the
 * engine's own serialize operation, and archives through its archive writer. Failures on the way
 * are recorded as test failures, but the functions still return the bytes they have.
 */
#include "support/SceneBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "meta/MetaOperations.h"
#include "resources/files/FileMemory.h"
#include "resources/cache/ObjCacheMgr.h"
#include "resources/files/QVArchive.h"
#include "support/MetaStreamHarness.h"

namespace test {

Ptr<HandleObjectInfo> FileEntry(const char* name, MetaClassDescription* type)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (!cache)
        return nullptr;
    // The first lookup names no type. Getting the shared empty-name entry back is treated as no
    // match, and only then is the lookup repeated with the type.
    Ptr<HandleObjectInfo> entry = cache->RetrieveCachedObject(String(name), nullptr);
    if (entry == HandleObjectInfo::GetEmptyNameEntry())
        entry = cache->RetrieveCachedObject(String(name), type);
    return entry;
}

SceneBuilder::SceneBuilder(const char* name) { mScene.SetName(name); }

Scene::AgentInfo* SceneBuilder::AddRecord(const char* name, std::initializer_list<const char*> classSets)
{
    auto* info = new Scene::AgentInfo;
    info->mAgentName = name;
    // The parents are named only: the stored form of a set holds its parents' names.
    for (const char* set : classSets)
        info->mAgentSceneProps.mParentList.push_back(FileHandle<PropertySet>(set));
    mScene.mAgentList.AddTail(info);
    // The list and the map share one record and must be filled together. The map key is in lower
    // case while the record keeps its spelling: "Hero" is found under "hero". A second record of
    // the same name joins the list but takes over the map entry.
    mScene.mAgentMap[info->mAgentName.LowerCaseCopy()] = info;
    return info;
}

void SceneBuilder::SetTransient(Scene::AgentInfo* record, bool transient)
{
    SetKey(record, "Scene: Transient", transient);
}

void SceneBuilder::AddReference(const char* sceneName)
{
    mScene.mReferencedScenes.Add(HandleLock<Scene>(FileHandle<Scene>(sceneName)));
}

std::vector<uint8_t> SceneBuilder::Write(bool blocked) { return WriteSceneFile(mScene, blocked); }

std::vector<uint8_t> WriteSceneFile(Scene& scene, bool blocked)
{
    return WriteStream(
        [&](MetaStream& s) {
            EXPECT_EQ(RunOp(scene, eMetaOpSerialize, &s), eMetaOp_Succeed);
        },
        blocked);
}

std::vector<uint8_t> WritePropertySetFile(PropertySet& set, bool blocked)
{
    return WriteStream(
        [&](MetaStream& s) {
            EXPECT_EQ(RunOp(set, eMetaOpSerialize, &s), eMetaOp_Succeed);
        },
        blocked);
}

std::vector<uint8_t> WriteArchiveFile(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& given)
{
    // A later file of a name (letter case aside) replaces an earlier one, in its place: a
    // project's own file stands in for the default the engine's writer made.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // Given a.prop, b.prop and A.PROP, the result is two files: a.prop, still first and under its
    // first spelling but with the last one's bytes, then b.prop.
    for (const auto& file : given) {
        const String lower = String(file.first.c_str()).LowerCaseCopy();
        auto same = std::find_if(files.begin(), files.end(), [&](const auto& kept) {
            return String(kept.first.c_str()).LowerCaseCopy() == lower;
        });
        if (same != files.end())
            same->second = file.second;
        else
            files.push_back(file);
    }
    // A plain data area: the files' bytes back to back, the header written in front of them.
    QVArchive writer;
    writer.mDataMode = QVArchive::kDataPlain;
    // The queue is given bare pointers, so this vector keeps the memory files alive until the
    // queued files have been written.
    std::vector<std::unique_ptr<FileMemory>> sources;
    for (const auto& [name, bytes] : files) {
        sources.push_back(std::unique_ptr<FileMemory>(MakeMemoryFile(bytes)));
        sources.back()->SetName(String(name.c_str()));
        EXPECT_TRUE(writer.QueueFileInterface(sources.back().get(), false)) << name;
    }
    FileMemory data;
    // The data go to a buffer of their own because the header stands before them in the archive
    // but is written only after the queue has been worked through.
    writer.WriteQueuedFiles(&data, nullptr);
    EXPECT_EQ(writer.mEntries.size(), files.size());
    FileMemory archive;
    EXPECT_TRUE(writer.WriteArchive(&archive));
    // Writing left the position at the end of the data, so it is rewound for the copy to start at
    // the first byte.
    data.Seek(0, 0);
    data.CopyTo(&archive);

    std::vector<uint8_t> out((size_t)archive.GetSize());
    archive.Seek(0, 0);
    // An empty vector may have no storage to read into, so the read is skipped.
    if (!out.empty()) {
        EXPECT_EQ(archive.Read(out.data(), (int)out.size()), (int)out.size());
    }
    return out;
}

} // namespace test
