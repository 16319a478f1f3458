#pragma once
// An object of a described type as a whole meta-stream file (header and body), written by the
// engine's own serializer, for fuzz fixtures and seeds.
#include <cstdint>
#include <vector>

class MetaClassDescription;

namespace fuzz {

std::vector<uint8_t> WriteMetaFile(void* object, MetaClassDescription* type);

} // namespace fuzz
