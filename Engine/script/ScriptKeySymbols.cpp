#include "script/ScriptKeySymbols.h"

#include <cstring>

namespace ScriptKeySymbols {
namespace {

constexpr size_t kSlotCount = 512;  // a power of two
constexpr size_t kMaxText = 51;     // a slot is 64 bytes

struct Slot {
    Symbol mSymbol;
    uint8_t mSize = 0;
    char mText[kMaxText];
};

// Scripts run on the engine's one script thread.
Slot sSlots[kSlotCount];

size_t SlotIndex(const char* text)
{
    // The allocator's alignment leaves the low bits alike; mix in higher ones.
    const auto address = reinterpret_cast<uintptr_t>(text);
    return ((address >> 4) ^ (address >> 13)) & (kSlotCount - 1);
}

uint64_t Load8(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

uint32_t Load4(const char* p)
{
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Key texts are short: words compared in place, the last one overlapping the one before.
bool SameText(const char* a, const char* b, size_t size)
{
    if (size >= 8) {
        for (size_t i = 0; i + 8 < size; i += 8)
            if (Load8(a + i) != Load8(b + i))
                return false;
        return Load8(a + size - 8) == Load8(b + size - 8);
    }
    if (size >= 4)
        return Load4(a) == Load4(b) && Load4(a + size - 4) == Load4(b + size - 4);
    for (size_t i = 0; i < size; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

Symbol Get(const char* text, size_t size)
{
    if (size > kMaxText)
        return Symbol(text);
    Slot& slot = sSlots[SlotIndex(text)];
    if (slot.mSize == size && SameText(slot.mText, text, size))
        return slot.mSymbol;
    slot.mSymbol = Symbol(text);
    slot.mSize = (uint8_t)size;
    std::memcpy(slot.mText, text, size);
    return slot.mSymbol;
}

} // namespace ScriptKeySymbols
