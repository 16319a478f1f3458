#pragma once
// ObjOwner: base of objects that carry further objects of any described type under Symbol names
// (scene-graph nodes carry their agent's modules this way). The owner owns every attached object
// and deletes it through the object's type description.
#include "meta/ElementDescription.h"
#include "core/container/LinkedList.h"
#include "core/string/Symbol.h"

class ObjOwner {
public:
    // One attached object; entries come from the engine heap.
    struct ObjDataEntry : ListNode<ObjDataEntry, 0> {
        Symbol mName;
        MetaClassDescription* mpType = nullptr;
        void* mpObject = nullptr;
    };

    ObjOwner() = default;
    ObjOwner(const ObjOwner&) = delete;
    ObjOwner& operator=(const ObjOwner&) = delete;
    virtual ~ObjOwner();

    // Appends an entry (name, type, object) at the tail and answers the object. When no entry
    // can be allocated the object is deleted through its type and the answer is null.
    void* AddObjData(void* pObj, MetaClassDescription* pType, const Symbol& name);

    // The entry of the first match from the head by type and name, or null.
    ObjDataEntry* FindObjDataEntry(MetaClassDescription* pType, const Symbol& name) const;

    // The object of the first entry whose type and name match. When there is none, or the entry
    // holds no object, and create is set, a new object is made by the type's New and attached
    // (into the matching empty entry when there is one, so one name and type never hold two).
    void* GetObjData(MetaClassDescription* pType, const Symbol& name, bool create);

    // Unlinks the first entry with that type and name and deletes its object; nothing when absent.
    void RemoveObjData(MetaClassDescription* pType, const Symbol& name);

    // Empties the list from the tail, deleting every object through its type's Delete.
    void RemoveAllObjData();

    template <class T>
    T* AddObjData(T* pObj, const Symbol& name)
    {
        return static_cast<T*>(AddObjData(pObj, GetElementClassDescription<T>(), name));
    }
    template <class T>
    T* GetObjData(const Symbol& name, bool create)
    {
        return static_cast<T*>(GetObjData(GetElementClassDescription<T>(), name, create));
    }
    template <class T>
    void RemoveObjData(const Symbol& name)
    {
        RemoveObjData(GetElementClassDescription<T>(), name);
    }

    const LinkedList<ObjDataEntry, 0>& GetObjDataList() const { return mObjData; }

private:
    LinkedList<ObjDataEntry, 0> mObjData;
};
