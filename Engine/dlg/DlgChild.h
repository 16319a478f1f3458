#pragma once
// The children of node-based dialog nodes. Every class reports its own description and object
// start, so generic code reaches the concrete child behind a base pointer.
#include "meta/MetaObjectFunctionTables.h"
#include "resources/cache/Handle.h"

class PropertySet;

// A child of a node-based dialog node's child set: the link to the node it leads to.
class DlgChild {
public:
    DlgChild() = default;
    DlgChild(const DlgChild&) = default;
    virtual ~DlgChild() = default;
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// One choice of a choices node.
class DlgChoice : public DlgChild {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);

    // The property set that says how choices are presented: the key callback of the preference
    // "Choice Presentation Properties". Kept by name, so it never outlives the object cache.
    static void SetPresentationProperties(const Handle<PropertySet>& properties);
    static Handle<PropertySet> GetPresentationProperties();
};

// The child a choices node runs before it offers its choices.
class DlgChoicesChildPre : public DlgChild {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// The child a choices node runs after a choice was taken.
class DlgChoicesChildPost : public DlgChild {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// One case of a conditional node.
class DlgConditionalCase : public DlgChild {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// A child of a dialog folder.
class DlgFolderChild : public DlgChild {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(DlgChild, "class DlgChild");
QV_META_TYPE_NAME(DlgChoice, "class DlgChoice");
QV_META_TYPE_NAME(DlgChoicesChildPre, "class DlgChoicesChildPre");
QV_META_TYPE_NAME(DlgChoicesChildPost, "class DlgChoicesChildPost");
QV_META_TYPE_NAME(DlgConditionalCase, "class DlgConditionalCase");
QV_META_TYPE_NAME(DlgFolderChild, "class DlgFolderChild");
