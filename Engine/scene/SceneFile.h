#pragma once
// The file form of a scene (".scene"): the scene's stored members, then one block holding the
// record count and each record. Reading checks the count against the bytes left before any record
// is made, stops at the first record that fails, and drops the transient records.
#include <cstdint>

#include "meta/MetaOperation.h"

class MetaClassDescription;
class MetaMemberDescription;

namespace SceneFile {

// The fewest bytes a stored record takes: its name's length word and its set's version, flags
// and parent count.
constexpr uint32_t kMinRecordBytes = 16;

// Operation 20 of the scene.
MetaOpResult SerializeScene(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, void* pUserData);
// Operation 20 of a record: the parents that referenced scenes add are not written.
MetaOpResult SerializeAgentInfo(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                void* pUserData);

} // namespace SceneFile
