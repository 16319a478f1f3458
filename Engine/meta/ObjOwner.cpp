/*
 * Keeps a list of typed, named objects for their owner. Lookups go through FindObjDataEntry, and
 * an entry is unlinked before DeleteEntry destroys it together with its object. AddObjData does
 * not look for an existing match, so a second object of the same type and name stays hidden behind
 * the first until that one is removed.
 */
#include "meta/ObjOwner.h"

#include <new>

ObjOwner::~ObjOwner() { RemoveAllObjData(); }

void* ObjOwner::AddObjData(void* pObj, MetaClassDescription* pType, const Symbol& name)
{
    void* mem = EngineHeap::Alloc(sizeof(ObjDataEntry));
    if (!mem) {
        // The owner took the object: without an entry to keep it in, it goes at once.
        if (pObj && pType)
            pType->Delete(pObj);
        return nullptr;
    }
    auto* e = new (mem) ObjDataEntry;
    e->mName = name;
    e->mpType = pType;
    e->mpObject = pObj;
    mObjData.AddTail(e);
    return pObj;
}

ObjOwner::ObjDataEntry* ObjOwner::FindObjDataEntry(MetaClassDescription* pType, const Symbol& name) const
{
    for (ObjDataEntry* e = mObjData.GetHead(); e; e = LinkedList<ObjDataEntry, 0>::Next(e))
        if (e->mpType == pType && e->mName == name)
            return e;
    return nullptr;
}

void* ObjOwner::GetObjData(MetaClassDescription* pType, const Symbol& name, bool create)
{
    ObjDataEntry* e = FindObjDataEntry(pType, name);
    if (e && e->mpObject)
        return e->mpObject;
    if (!create || !pType)
        return nullptr;
    void* pObj = pType->New();
    if (!pObj)
        return nullptr;
    if (e) {
        e->mpObject = pObj;
        return pObj;
    }
    return AddObjData(pObj, pType, name);
}

// The entry must already be out of the list, because its memory goes back to the heap here. It was
// built by placement new, so its destructor is called by hand before Free.
static void DeleteEntry(ObjOwner::ObjDataEntry* e)
{
    MetaClassDescription* pType = e->mpType;
    void* pObj = e->mpObject;
    if (pObj && pType)
        pType->Delete(pObj);
    e->~ObjDataEntry();
    EngineHeap::Free(e);
}

void ObjOwner::RemoveObjData(MetaClassDescription* pType, const Symbol& name)
{
    if (ObjDataEntry* e = FindObjDataEntry(pType, name)) {
        mObjData.Remove(e);
        DeleteEntry(e);
    }
}

void ObjOwner::RemoveAllObjData()
{
    while (ObjDataEntry* e = mObjData.RemoveTail())
        DeleteEntry(e);
}
