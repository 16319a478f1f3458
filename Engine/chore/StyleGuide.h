#pragma once
// Style guides: the acting palette classes of a character, read from .style files, and the small
// reference that names one palette class (and optionally one group) inside a guide.
#include "meta/MetaObjectFunctionTables.h"

class StyleGuide {
public:
    StyleGuide() = default;
    StyleGuide(const StyleGuide&) = default;
    virtual ~StyleGuide() = default;
    QV_META_OBJECT_IDENTITY_DECL();

    // Type tag "style"; CastToConcreteObject through the two virtual operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

class StyleGuideRef {};

QV_META_TYPE_NAME(StyleGuide, "class StyleGuide");
QV_META_TYPE_NAME(StyleGuideRef, "class StyleGuideRef");
