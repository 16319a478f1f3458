#pragma once
// Rectangles given by their four edges, in the order left, right, top, bottom: TRect<T> of any
// number type (the glyph rectangles of fonts are TRect<float>) and Rect of ints (window
// positions). Both are stored as their four values without a length block.
#include <cstdint>

#include "meta/MetaMembers.h"
#include "core/TypeName.h"

template <class T>
struct TRect {
    T left{};
    T right{};
    T top{};
    T bottom{};

    constexpr TRect() = default;
    constexpr TRect(T inLeft, T inRight, T inTop, T inBottom) : left(inLeft), right(inRight), top(inTop), bottom(inBottom) {}

    bool operator==(const TRect& o) const { return left == o.left && right == o.right && top == o.top && bottom == o.bottom; }
    bool operator!=(const TRect& o) const { return !(*this == o); }

    // Type description: members left, right, top, bottom (T), no length block.
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        static MetaMemberDescription sMembers[4];
        d.mFlags |= MetaFlag_NoLengthBlock;
        Meta::SetMember(sMembers[0], d, "left", offsetof(TRect, left), &GetMetaClassDescription<T>);
        Meta::SetMember(sMembers[1], d, "right", offsetof(TRect, right), &GetMetaClassDescription<T>);
        Meta::SetMember(sMembers[2], d, "top", offsetof(TRect, top), &GetMetaClassDescription<T>);
        Meta::SetMember(sMembers[3], d, "bottom", offsetof(TRect, bottom), &GetMetaClassDescription<T>);
        Meta::LinkMembers(d, sMembers, 4);
    }
};

template <class T>
struct MetaTypeName<TRect<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class TRect", {MetaTypeName<T>::Get()});
        return sName;
    }
};

struct Rect {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    constexpr Rect() = default;
    constexpr Rect(int32_t inLeft, int32_t inRight, int32_t inTop, int32_t inBottom)
        : left(inLeft), right(inRight), top(inTop), bottom(inBottom) {}

    bool operator==(const Rect& o) const { return left == o.left && right == o.right && top == o.top && bottom == o.bottom; }
    bool operator!=(const Rect& o) const { return !(*this == o); }

    // Type description: members left, right, top, bottom (int), no length block.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Rect, "class Rect");
