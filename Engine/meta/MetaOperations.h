#pragma once
// Dispatch of meta operations and the defaults that run when a type installs nothing under an id.
#include <cstdint>
#include <functional>

#include "core/string/String.h"
#include "meta/MetaClassDescription.h"

// Request records passed as user data.
struct MetaEquivalence {
    bool mbEqual = false;
    const void* mpOther = nullptr;
};

struct MetaInterpolate {
    float mT = 0.0f;
    const void* mpTarget = nullptr;
};

struct MetaObjectState {
    uint32_t mCrc = 0;
    bool mbTrace = false;
};

struct MetaLoadRequest {
    String mName;
    bool mbLoaded = false;
    void* mpObject = nullptr;
};

template <class T, class Less>
class Set;

// The request of CollectTyped: the addresses of every object of the wanted type found inside the
// object walked. The set lives on the engine heap for the life of the request.
struct MetaCollectTyped {
    explicit MetaCollectTyped(MetaClassDescription* pWantedType);
    ~MetaCollectTyped();
    MetaCollectTyped(const MetaCollectTyped&) = delete;
    MetaCollectTyped& operator=(const MetaCollectTyped&) = delete;

    Set<void*, std::less<void*>>* mpCollection = nullptr;
    MetaClassDescription* mpWantedType = nullptr;
    int32_t mReserved = 0;
};

namespace Meta {

// The default of an id, or null for ids whose default only answers a fixed result.
MetaOperation GetDefaultOperation(int32_t id);
// The fixed answer of ids without a default function (0 for AddToChore, CreateAnimMixer,
// FromString; 2 for the resource and script ids).
MetaOpResult GetDefaultResult(int32_t id);

// Runs the installed function of the id, else its default, with the same four arguments.
MetaOpResult PerformOperation(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, int32_t id,
                              void* pUserData);

// Runs one id over every member of the object (the default, or null, for members whose type
// installs nothing); every member is visited even after a failure.
MetaOpResult CallOperationOnMembers(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                    int32_t id, MetaOperation defaultFn, void* pUserData);

MetaOpResult MetaOperation_ConvertFrom(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                       void* pUserData);
MetaOpResult MetaOperation_Equivalence(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                       void* pUserData);
MetaOpResult MetaOperation_Interpolate(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                       void* pUserData);
MetaOpResult MetaOperation_ObjectState(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                       void* pUserData);
MetaOpResult MetaOperation_ToString(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                    void* pUserData);
MetaOpResult MetaOperation_GetDebugName(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                        void* pUserData);
MetaOpResult MetaOperation_RecurseMembers31(void* pObj, MetaClassDescription* pDesc,
                                            MetaMemberDescription* pMember, void* pUserData);
// Collects the object when its description is exactly the wanted one, else walks its members
// (and, through the container interface's description, container elements).
MetaOpResult MetaOperation_CollectTyped(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                        void* pUserData);

// The text of a failed conversion; goes to no output.
String ConvertFailureText(MetaClassDescription* pFrom, MetaClassDescription* pTo);

} // namespace Meta
