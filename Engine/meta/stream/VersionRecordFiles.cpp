#include "meta/stream/SerializedVersionInfo.h"

SerializedVersionInfo* SerializedVersionInfo::RetrieveCompiledVersionInfo(Symbol, uint32_t)
{
    return nullptr;
}
