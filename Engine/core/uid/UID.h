#pragma once
// Unique ids of the elements of a resource. The resource derives from UID::Generator, which hands
// out increasing ids from 1 to 0x7FFFFFFE and then starts again at 1; each element derives from
// UID::Owner and keeps its id (-1 when it has none). Both are serialised with the resource, so ids
// survive saving and loading.
#include <cstdint>

#include "core/string/String.h"
#include "core/TypeName.h"

class MetaClassDescription;

namespace UID {

class Generator {
public:
    // The counter at which the next request starts again at 1.
    static constexpr int32_t kWrapValue = 0x7FFFFFFF;

    Generator() = default;
    Generator(const Generator&) = default;
    Generator& operator=(const Generator&) = default;
    virtual ~Generator() = default;
    virtual MetaClassDescription* GetMetaClassDescription();
    virtual void* GetObjectPointer() { return this; }

    // The next id; with advance set the counter moves on by one.
    int32_t GetNextUniqueID(bool advance);
    void Reset() { miNextUniqueID = 1; }

    static void InitMetaClassDescription(MetaClassDescription& d);

    int32_t miNextUniqueID = 1;
};

class Owner {
public:
    static constexpr int32_t kNoID = -1;

    Owner() = default;
    // Takes the generator's next id.
    explicit Owner(Generator& generator) { AcquireUniqueID(generator); }
    Owner(const Owner&) = default;
    Owner& operator=(const Owner&) = default;
    virtual ~Owner() = default;
    virtual MetaClassDescription* GetMetaClassDescription();
    virtual void* GetObjectPointer() { return this; }

    // Sets the id to the generator's next one (advancing it) and answers it.
    int32_t AcquireUniqueID(Generator& generator)
    {
        miUniqueID = generator.GetNextUniqueID(true);
        return miUniqueID;
    }

    static void InitMetaClassDescription(MetaClassDescription& d);

    int32_t miUniqueID = kNoID;
};

// A text id; always the empty text.
String GenerateIDString();

} // namespace UID

QV_META_TYPE_NAME(UID::Generator, "class UID::Generator");
QV_META_TYPE_NAME(UID::Owner, "class UID::Owner");
