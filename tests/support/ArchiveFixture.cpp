#include "support/ArchiveFixture.h"

#include <zlib.h>

#include <algorithm>

#include "resources/Blowfish.h"

namespace test {

namespace {

void Put(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>& out, const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& plain)
{
    uLongf length = compressBound(uLong(plain.size()));
    std::vector<uint8_t> packed(length);
    compress2(packed.data(), &length, plain.data(), uLong(plain.size()), 9);
    packed.resize(length);
    return packed;
}

} // namespace

void EncipherBlocks(std::vector<uint8_t>& bytes)
{
    Blowfish cipher;
    cipher.Init();
    cipher.Encrypt(bytes.data(), unsigned(bytes.size() - bytes.size() % 8));
}

uint32_t ReadWordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void WriteWordAt(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> MakeBytes(size_t size, uint32_t seed, bool compressible)
{
    static const char* const kWords[] = {"agent ", "scene ", "chore ", "walk ", "box ", "light ", "mesh ",
                                         "the ",   "of ",    "and ",   "prop ", "key ", "value ", "\n"};
    std::vector<uint8_t> out;
    out.reserve(size);
    uint32_t state = seed * 2654435761u + 12345u;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        if (compressible) {
            const char* w = kWords[(state >> 16) % 14];
            while (*w && out.size() < size)
                out.push_back(uint8_t(*w++));
        } else {
            out.push_back(uint8_t(state >> 24));
        }
    }
    return out;
}

std::vector<uint8_t> BuildArchiveBytes(const ArchiveSpec& spec, ArchiveLayout* layout)
{
    ArchiveLayout local;
    ArchiveLayout& L = layout ? *layout : local;
    L = ArchiveLayout();

    // The body and the plain data area.
    std::vector<uint8_t> body;
    Put(body, uint32_t(spec.folders.size()));
    for (const std::string& f : spec.folders) {
        Put(body, uint32_t(f.size()));
        PutBytes(body, f.data(), f.size());
    }
    Put(body, uint32_t(spec.files.size()));
    for (const auto& [name, bytes] : spec.files) {
        Put(body, uint32_t(name.size()));
        PutBytes(body, name.data(), name.size());
        Put(body, 0);
        Put(body, uint32_t(L.plainData.size()));
        Put(body, uint32_t(bytes.size()));
        L.plainData.insert(L.plainData.end(), bytes.begin(), bytes.end());
    }
    const uint32_t headerSize = uint32_t(body.size());
    if (spec.encrypted)
        EncipherBlocks(body);

    // Chunks.
    const bool chunked = spec.version >= 3 && spec.dataMode == 2;
    const uint32_t kib = spec.version >= 7 ? spec.chunkKiB : 64;
    const size_t chunkBytes = size_t(kib) * 1024;
    std::vector<std::vector<uint8_t>> chunks;
    if (chunked) {
        for (size_t at = 0; at < L.plainData.size(); at += chunkBytes) {
            const size_t n = std::min(chunkBytes, L.plainData.size() - at);
            std::vector<uint8_t> plain(L.plainData.begin() + long(at), L.plainData.begin() + long(at + n));
            std::vector<uint8_t> stored = plain;
            if (!spec.rawChunks) {
                std::vector<uint8_t> packed = Pack(plain);
                const bool fits = spec.packWhenItFits ? packed.size() <= chunkBytes && packed.size() != plain.size()
                                                      : packed.size() < plain.size();
                if (fits)
                    stored = packed;
            }
            if (spec.encrypted)
                EncipherBlocks(stored);
            L.chunkSizes.push_back(uint32_t(stored.size()));
            chunks.push_back(std::move(stored));
        }
    }

    std::vector<uint8_t> out;
    Put(out, spec.version);
    Put(out, spec.encrypted ? 1 : 0);
    if (spec.version >= 2)
        Put(out, spec.formatWord);
    if (spec.version >= 3) {
        Put(out, spec.dataMode);
        Put(out, uint32_t(L.chunkSizes.size()));
        for (uint32_t s : L.chunkSizes)
            Put(out, s);
        Put(out, uint32_t(L.plainData.size()));
    }
    if (spec.version >= 4) {
        Put(out, spec.reservedA);
        Put(out, spec.reservedB);
    }
    if (spec.version >= 5) {
        Put(out, spec.debugStringsOmitted ? 1 : 0);
        Put(out, spec.memberBlocksOmitted ? 1 : 0);
    }
    if (spec.version >= 7)
        Put(out, kib);
    if (spec.version >= 8) {
        out.push_back(spec.codeTree ? 1 : 0);
        if (spec.codeTree) {
            Put(out, uint32_t(spec.codeTable.size()));
            for (const auto& [symbol, weight] : spec.codeTable) {
                Put(out, uint32_t(symbol));
                Put(out, uint32_t(symbol >> 32));
                Put(out, weight);
            }
        }
    }
    L.headerSizeAt = out.size();
    Put(out, headerSize);
    if (spec.version >= 6 && chunked) {
        std::vector<uint8_t> packed = Pack(body);
        Put(out, uint32_t(packed.size()));
        L.headerStart = out.size();
        PutBytes(out, packed.data(), packed.size());
    } else {
        L.headerStart = out.size();
        PutBytes(out, body.data(), body.size());
    }
    L.dataStart = out.size();
    if (chunked) {
        for (const auto& c : chunks) {
            L.chunkStarts.push_back(out.size());
            PutBytes(out, c.data(), c.size());
        }
    } else {
        PutBytes(out, L.plainData.data(), L.plainData.size());
    }
    return out;
}

} // namespace test
