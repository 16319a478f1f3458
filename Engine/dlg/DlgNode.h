#pragma once
// The nodes of node-based dialogs. Every class reports its own description and object start, so
// generic code reaches the concrete node behind a DlgNode pointer.
#include "dlg/DlgChild.h"
#include "meta/MetaObjectFunctionTables.h"

// A node of a node-based dialog.
class DlgNode {
public:
    DlgNode() = default;
    DlgNode(const DlgNode&) = default;
    virtual ~DlgNode() = default;
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Offers the player a set of choices.
class DlgNodeChoices : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Runs the first case whose conditions hold.
class DlgNodeConditional : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Plays a chore.
class DlgNodeChore : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Plays an exchange of lines and notes.
class DlgNodeExchange : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    // One line or note of the exchange: its id and its kind, eLine 1 or eNote 2.
    struct Entry {
        int mID = 0;
        int mType = 0;

        // Members mID and mType (with its value names); no operations.
        static void InitMetaClassDescription(MetaClassDescription& d);
    };

    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Leaves the dialog.
class DlgNodeExit : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Sets an idle.
class DlgNodeIdle : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Continues at another node.
class DlgNodeJump : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Changes game-logic properties.
class DlgNodeLogic : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Runs a script.
class DlgNodeScript : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Plays its elements one after another.
class DlgNodeSequence : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    class Element;

    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Where a dialog starts.
class DlgNodeStart : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Shows a text.
class DlgNodeText : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Waits until its conditions hold.
class DlgNodeWait : public DlgNode {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// One element of a sequence node.
class DlgNodeSequence::Element : public DlgChild {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(DlgNode, "class DlgNode");
QV_META_TYPE_NAME(DlgNodeChoices, "class DlgNodeChoices");
QV_META_TYPE_NAME(DlgNodeConditional, "class DlgNodeConditional");
QV_META_TYPE_NAME(DlgNodeChore, "class DlgNodeChore");
QV_META_TYPE_NAME(DlgNodeExchange, "class DlgNodeExchange");
QV_META_TYPE_NAME(DlgNodeExit, "class DlgNodeExit");
QV_META_TYPE_NAME(DlgNodeIdle, "class DlgNodeIdle");
QV_META_TYPE_NAME(DlgNodeJump, "class DlgNodeJump");
QV_META_TYPE_NAME(DlgNodeLogic, "class DlgNodeLogic");
QV_META_TYPE_NAME(DlgNodeScript, "class DlgNodeScript");
QV_META_TYPE_NAME(DlgNodeSequence, "class DlgNodeSequence");
QV_META_TYPE_NAME(DlgNodeStart, "class DlgNodeStart");
QV_META_TYPE_NAME(DlgNodeText, "class DlgNodeText");
QV_META_TYPE_NAME(DlgNodeWait, "class DlgNodeWait");
QV_META_TYPE_NAME(DlgNodeSequence::Element, "class DlgNodeSequence::Element");
QV_META_TYPE_NAME(DlgNodeExchange::Entry, "struct DlgNodeExchange::Entry");
