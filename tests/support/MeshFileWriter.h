#pragma once
// Mesh files for tests, seeds and benchmarks: the engine's writer stores every buffer raw, so
// files with compressed slots are put together here: the members as the engine writes them, then
// each present slot's header and either its raw bytes or a compressed payload given for it.
#include <cstdint>
#include <map>
#include <vector>

class D3DMesh;

namespace test {

// The whole stream file of the mesh; `compressed` maps slot numbers (0 for the index buffer) to
// payloads written after a header whose bit 0 is set, `raw` to bytes written in place of the
// buffer's own after a header whose bit is clear (the records may then hold any counts).
std::vector<uint8_t> WriteMeshFile(D3DMesh& mesh, const std::map<int, std::vector<uint8_t>>& compressed = {},
                                   const std::map<int, std::vector<uint8_t>>& raw = {}, bool blocked = false);

// A compressed index payload: the first index, the byte count and groups of at most 127 values,
// each group as wide as its largest step.
std::vector<uint8_t> EncodeIndices(const std::vector<uint16_t>& indices);

} // namespace test
