#pragma once
// A node-based dialog resource: folders, nodes and child sets, read from .dlog files.
#include "meta/MetaObjectFunctionTables.h"

class Dlg {
public:
    Dlg() = default;
    Dlg(const Dlg&) = default;
    virtual ~Dlg() = default;
    QV_META_OBJECT_IDENTITY_DECL();

    // Type tag "dlog"; CastToConcreteObject through the two virtual operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Dlg, "class Dlg");
