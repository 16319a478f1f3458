// Reads the input as one compressed vertex stream. Byte 0 picks the reader (positions,
// directions, texture coordinates, weights), bytes 1-2 the vertex count (up to 4095), byte 3
// the vertex size (0-63) and byte 4 how many reference angles are missing (0-3); the rest is
// the block. The reader must neither write past the buffer nor read past the block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzDevice.h"
#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "render/device/K5VertexBuffer.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    fuzz::BeginInput();
    fuzz::EnsureDevice();
    const int selector = data[0] % 4;
    const int32_t count = (int32_t)(((uint32_t)data[1] | ((uint32_t)data[2] << 8)) % 4096);
    const int32_t vertexSize = data[3] % 64;
    const int32_t missing = data[4] % 4;
    K5VertexBuffer buffer;
    buffer.Create(count, vertexSize, 0);
    buffer.SetCompressed(true);
    const int32_t angleCount = count > missing ? count - missing : 0;
    std::vector<Vector2> angles((size_t)angleCount, Vector2(0.25f, 1.0f));

    MetaStream stream;
    fuzz::OpenBody(stream, fuzz::Bytes(data + 5, data + size));
    const String mesh("fuzz.d3dmesh");
    switch (selector) {
    case 0: buffer.SerializePositions(&stream, mesh, nullptr); break;
    case 1: buffer.SerializeDirections(&stream, mesh, angles.data(), angleCount, nullptr); break;
    case 2: buffer.SerializeTexCoords(&stream, mesh, 0, nullptr); break;
    default: buffer.SerializeWeights(&stream, mesh); break;
    }
    return 0;
}
