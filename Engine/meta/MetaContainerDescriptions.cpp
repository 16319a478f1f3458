/*
 * Holds the untemplated half of container serialisation and describes the abstract container
 * interface. The templated Serialize operations write a count and then the elements; when reading,
 * they first ask for an element's minimum stored size, pass it to the count reader, and after each
 * element ask whether to go on. Accepted counts of elements with unknown size add up in the stream
 * itself, so containers read from one stream share an allowance. The anonymous namespace supplies
 * the interface's object functions and operations, which its InitMetaClassDescription installs.
 */
#include "meta/MetaContainerDescriptions.h"

#include <algorithm>

#include "core/console/ConsoleBase.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "meta/stream/MetaStream.h"
#include "meta/stream/SerializedVersionInfo.h"

namespace Meta {

bool ContainerStreamIsWriting(MetaStream* pStream) { return pStream->IsWriting(); }

bool ContainerStreamFailed(MetaStream* pStream) { return pStream->Failed(); }
uint32_t ContainerStreamRemaining(MetaStream* pStream) { return pStream->GetRemainingBytes(); }

bool ContainerReadMustStop(MetaStream* pStream, bool failedAtStart, uint32_t remainingBefore, bool elementFailed)
{
    const uint32_t remaining = pStream->GetRemainingBytes();
    if (elementFailed && remaining == remainingBefore)
        return true;
    // A stream that had already failed before the container cannot show a new failure through its
    // status, so there reading goes on until no bytes remain.
    return pStream->Failed() && (!failedAtStart || remaining == 0);
}

void WriteContainerCount(MetaStream* pStream, int32_t count)
{
    uint32_t v = (uint32_t)count;
    // Shifts fix the order as lowest byte first on every host: 258 is written as 2, 1, 0, 0.
    uint8_t bytes[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    pStream->WriteData(bytes, 4);
}

bool ReadContainerCount(MetaStream* pStream, uint64_t minElementBytes, uint64_t elementMemoryBytes, int32_t& count)
{
    count = 0;
    uint8_t bytes[4] = {};
    if (pStream->ReadData(bytes, 4) != 4) {
        pStream->SetFailed();
        return false;
    }
    int32_t stored = (int32_t)((uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
                               ((uint32_t)bytes[3] << 24));
    // An empty or negative count is a successful read with count 0, and claims nothing from the
    // allowance.
    if (stored <= 0)
        return true;
    uint64_t n = (uint64_t)stored;
    uint32_t remaining = pStream->GetRemainingBytes();
    const uint32_t limit = pStream->mMaxContainerCount ? pStream->mMaxContainerCount : kMaxContainerCount;
    // Elements that may read nothing are counted against the whole stream: each container over
    // them takes at least its count's bytes, so nested ones cannot multiply the allowance.
    const uint64_t unsizedAllowance = (uint64_t)std::max(pStream->GetLogicalPosition(), 0) + remaining + kFreeUnsizedElements;
    // At position 4 with 100 bytes left the allowance is 4 + 100 + 4096 = 4200; with 4000 already
    // claimed, a count of 200 fits and 201 is refused.
    const bool unsizedFit = minElementBytes != 0 || pStream->mUnsizedElementsClaimed + n <= unsizedAllowance;
    // The count is below 2^31 and the products are 64-bit, so 32-bit element sizes cannot wrap.
    // Ten 4-byte elements need 40 bytes and are refused when 39 remain.
    if (n > limit || n * elementMemoryBytes > kMaxContainerBytes || n * minElementBytes > remaining || !unsizedFit) {
        pStream->SetFailed();
        ConsoleOut(kConsoleLevelMessage) << "Meta::ReadContainerCount: (\"" << pStream->mName << "\") element count " << stored
                      << " does not fit the " << remaining << " bytes that remain\n";
        return false;
    }
    // Charged only once the count is accepted, so a refused one uses up none of the allowance.
    if (minElementBytes == 0)
        pStream->mUnsizedElementsClaimed += n;
    count = stored;
    return true;
}

// Every doubtful case answers 0, which keeps the result a lower bound: too high a figure would
// make ReadContainerCount refuse valid data. The depth limit ends the recursion through nested
// member types.
static uint32_t MinimumStoredSize(MetaClassDescription* d, MetaStream* s, int depth)
{
    if (!d || (d->mFlags & MetaFlag_NotSerialized) || depth > 16)
        return 0;
    // A type with its own Serialize operation may store something other than its members, so only
    // the descriptions listed here get a size.
    if (d->GetOperationSpecialization(eMetaOpSerialize)) {
        if (d == GetMetaClassDescription<bool>() || d == GetMetaClassDescription<char>() ||
            d == GetMetaClassDescription<unsigned char>())
            return 1;
        if (d == GetMetaClassDescription<short>() || d == GetMetaClassDescription<unsigned short>())
            return 2;
        if (d == GetMetaClassDescription<int>() || d == GetMetaClassDescription<unsigned int>() ||
            d == GetMetaClassDescription<long>() || d == GetMetaClassDescription<unsigned long>() ||
            d == GetMetaClassDescription<float>() || d == GetMetaClassDescription<String>())
            return 4;  // a String is at least its length word
        if (d == GetMetaClassDescription<double>() || d == GetMetaClassDescription<unsigned long long>() ||
            d == GetMetaClassDescription<Symbol>())
            return 8;
        if (d == GetMetaClassDescription<Vector3>())
            return 12;
        if (d == GetMetaClassDescription<Quaternion>())
            return 16;
        if (d->mFlags & MetaFlag_Container)
            return 4;  // the count
        return 0;
    }
    // Member-wise: only the current layout is known; an older one may be shorter.
    MetaStream::VersionEntry* e = s->FindVersion(d);
    if (!e || e->mVersionCrc != d->GetSerializedVersionInfo()->mVersionCrc)
        return 0;
    bool blocks = s->HasMemberBlocks();
    uint64_t total = 0;
    for (MetaMemberDescription* n = d->mpFirstMember; n; n = n->mpNextMember) {
        MetaClassDescription* t = n->GetMemberTypeDescription();
        if (!IsMemberSerialized(n, t))
            continue;
        // A blocked member takes four bytes besides its content: an int and a blocked String give
        // 4 + 4 + 4 = 12.
        if (blocks && IsMemberBlocked(n, t))
            total += 4;
        total += MinimumStoredSize(t, s, depth + 1);
    }
    return total > UINT32_MAX ? UINT32_MAX : (uint32_t)total;
}

uint32_t MinimumStoredSize(MetaClassDescription* pDesc, MetaStream* pStream)
{
    return pStream ? MinimumStoredSize(pDesc, pStream, 0) : 0;
}

static ContainerInterface* AsContainer(void* pObj, MetaClassDescription* pDesc)
{
    if (!pObj || !pDesc)
        return nullptr;
    // The interface base need not lie at the start of the container, so the description's cast
    // finds it instead of a plain static_cast.
    return static_cast<ContainerInterface*>(pDesc->CastToBaseClass(pObj, ContainerInterfaceDescription()));
}

// A keyed container keeps its elements; any other is emptied. No element is made from the text.
MetaOpResult ArrayFromString(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription*, void*)
{
    ContainerInterface* c = AsContainer(pObj, pDesc);
    if (c && !c->IsKeyed())
        c->ClearElements();
    return eMetaOp_Succeed;
}

// Containers have no text form: the output stays as it was.
MetaOpResult ArrayToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// BindElementType installs this as ContainerInterface's hook, which lets core containers produce
// element text without knowing descriptions. The operation's result is dropped.
void ElementToString(void* pElement, MetaClassDescription* pDesc, String& out)
{
    PerformOperation(pElement, pDesc, nullptr, eMetaOpToString, &out);
}

} // namespace Meta

// ---- The description of ContainerInterface itself ----
namespace {

MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// CollectTyped over the elements, reached through the container's own operations.
MetaOpResult CollectElements(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    // pObj must be the address of the ContainerInterface base, not of the whole container, because
    // the cast from void* adjusts nothing.
    auto* c = static_cast<ContainerInterface*>(pObj);
    MetaClassDescription* e = c->GetContainerDataClassDescription();
    if (!e)
        return eMetaOp_Succeed;
    // Looked up once, as all elements share one description.
    MetaOperation fn = e->GetOperationSpecialization(eMetaOpCollectTyped);
    if (!fn)
        fn = &Meta::MetaOperation_CollectTyped;
    c->ForEachElement([&](void*, void* element) {
        if (element)
            fn(element, e, nullptr, pUserData);
        return true;
    });
    return eMetaOp_Succeed;
}

// The interface is abstract: New answers null, Construct and CopyConstruct do nothing.
void* NewNothing() { return nullptr; }
void ConstructNothing(void*) {}
void CopyConstructNothing(void*, const void*) {}
// The address is both destroyed and freed, so it must be the start of an EngineHeap block.
void DeleteInterface(void* pObj)
{
    if (!pObj)
        return;
    static_cast<ContainerInterface*>(pObj)->~ContainerInterface();
    EngineHeap::Free(pObj);
}
void DestroyInterface(void* pObj)
{
    if (pObj)
        static_cast<ContainerInterface*>(pObj)->~ContainerInterface();
}

// Filled by position, so the order must match the fields of MetaObjectFunctions.
const MetaObjectFunctions kInterfaceFunctions = {&NewNothing, &DeleteInterface, &ConstructNothing,
                                                 &CopyConstructNothing, &DestroyInterface, nullptr};

MetaOperationDescription sInterfaceOps[4];

} // namespace

void ContainerInterface::InitMetaClassDescription(MetaClassDescription& d)
{
    // GetMetaClassDescription has already set the generic table, which gets no New, Construct or
    // CopyConstruct for an abstract type; this replaces it with functions that can be called.
    d.mpObjectFunctions = &kInterfaceFunctions;
    d.mpFirstMember = nullptr;
    // The records are static and assigned afresh on each call, so a description rebuilt after
    // release starts with clean link fields.
    sInterfaceOps[0] = {eMetaOpAddScriptRef, &Succeed, nullptr};
    sInterfaceOps[1] = {eMetaOpRemoveScriptRef, &Succeed, nullptr};
    sInterfaceOps[2] = {eMetaOpCollectTyped, &CollectElements, nullptr};
    sInterfaceOps[3] = {34, &Succeed, nullptr};
    Meta::InstallOperations(d, sInterfaceOps, 4);
}
