/*
 * Reaches the preferences through an optional hook of the cache services, so a missing hook, a
 * missing entry or an entry of another type all answer null.
 */
#include "propset/EnginePrefs.h"

#include "propset/PropertySet.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"

PropertySet* GetEnginePrefsSet()
{
    CacheServices& services = GetCacheServices();
    HandleObjectInfo* entry = services.mpGetPrefsEntry ? services.mpGetPrefsEntry() : nullptr;
    if (!entry)
        return nullptr;
    return PropertySet::FromHandle(Handle<PropertySet>(Ptr<HandleObjectInfo>(entry)));
}
