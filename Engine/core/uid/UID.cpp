#include "core/uid/UID.h"

#include <cstddef>

#include "core/console/ConsoleBase.h"

namespace UID {

int32_t Generator::GetNextUniqueID(bool advance)
{
    // A counter below 1 (only a damaged file gives one) would hand out -1 ("no id") or 0, so it
    // starts again at 1 as the wrap does.
    if (miNextUniqueID == kWrapValue || miNextUniqueID < 1) {
        ConsoleOut() << "Wrapping unique ID generator around to beginning...\n";
        miNextUniqueID = 1;
    }
    int32_t id = miNextUniqueID;
    if (advance)
        ++miNextUniqueID;
    return id;
}

String GenerateIDString() { return String(GetEmptyString()); }

} // namespace UID
