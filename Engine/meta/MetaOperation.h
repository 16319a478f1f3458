#pragma once
// Meta operations: functions that act on an object of any described type, looked up by id in the
// type's description; a type without its own function gets the id's default.
#include <cstdint>

class MetaClassDescription;
class MetaMemberDescription;

enum MetaOpResult : int32_t {
    eMetaOp_Fail = 0,
    eMetaOp_Succeed = 1,
    eMetaOp_Invalid = 2,  // not applicable: the type or member takes no part
};

enum MetaOpId : int32_t {
    eMetaOpSetHandleObjectInfo = 0,
    eMetaOpAddToChore = 3,
    eMetaOpConvertFrom = 6,
    eMetaOpCreateAnimMixer = 7,
    eMetaOpEquivalence = 9,
    eMetaOpFromString = 10,
    eMetaOpInterpolate = 12,
    eMetaOpLoadDependentResources = 13,
    eMetaOpObjectState = 15,
    eMetaOpAddScriptRef = 18,
    eMetaOpRemoveScriptRef = 19,
    eMetaOpSerialize = 20,
    eMetaOpGetVersionInfo = 21,
    eMetaOpSetObjectName = 22,
    eMetaOpToString = 23,
    eMetaOpGetDebugName = 24,
    eMetaOpLoad = 25,
    eMetaOpUnlockDependents = 26,
    eMetaOpLockDependents = 27,
    eMetaOpCollectTyped = 28,
    eMetaOpDlgWalk = 31,
    eMetaOpDlgTextExport = 32,
};

using MetaOperation = MetaOpResult (*)(void* pObj, MetaClassDescription* pClassDesc,
                                       MetaMemberDescription* pMemberDesc, void* pUserData);

// One installed operation of a type; the records of a type are chained through mpNext.
struct MetaOperationDescription {
    int32_t mId = 0;
    MetaOperation mpOpFn = nullptr;
    MetaOperationDescription* mpNext = nullptr;
};
