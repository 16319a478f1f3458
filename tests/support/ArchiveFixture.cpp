/*
 * Builds a resource archive in memory from a spec. The header body is serialized first, because
 * file offsets come from the data area as it grows, and the chunks are made next, because the
 * preamble lists their stored sizes ahead of them. Only then is the output written front to back:
 * preamble fields chosen by version, header body, data. The layout doubles as working storage for
 * the plain data and the chunk sizes, and collects the offset of each part as it is written.
 */
#include "support/ArchiveFixture.h"

#include <zlib.h>

#include <algorithm>

#include "core/cipher/Blowfish.h"

namespace test {

namespace {


void PutBytes(std::vector<uint8_t>& out, const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& plain)
{
    // Starts as the worst-case size; compress2 overwrites it with the real stream length, to which
    // the buffer is then cut.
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
    // Length never changes, so sizes taken before or after agree. A tail shorter than 8 bytes
    // stays plain: of 21 bytes, 16 are enciphered and 5 are not.
    cipher.Encrypt(bytes.data(), unsigned(bytes.size() - bytes.size() % 8));
}

std::vector<uint8_t> MakeBytes(size_t size, uint32_t seed, bool compressible)
{
    static const char* const kWords[] = {"agent ", "scene ", "chore ", "walk ", "box ", "light ", "mesh ",
                                         "the ",   "of ",    "and ",   "prop ", "key ", "value ", "\n"};
    std::vector<uint8_t> out;
    out.reserve(size);
    // Unsigned wraparound is intended; equal arguments give equal bytes on every run.
    uint32_t state = seed * 2654435761u + 12345u;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        if (compressible) {
            // Takes the upper bits, since the low bits of such a generator repeat after short
            // periods. The 14 must match the number of words.
            const char* w = kWords[(state >> 16) % 14];
            // The last word is cut off where needed, so the result has exactly the requested size.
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
    // A reused layout must start empty, since file offsets are read from the size of plainData.
    L = ArchiveLayout();

    // The body and the plain data area.
    std::vector<uint8_t> body;
    AppendWord(body, uint32_t(spec.folders.size()));
    for (const std::string& f : spec.folders) {
        AppendWord(body, uint32_t(f.size()));
        PutBytes(body, f.data(), f.size());
    }
    AppendWord(body, uint32_t(spec.files.size()));
    for (const auto& [name, bytes] : spec.files) {
        AppendWord(body, uint32_t(name.size()));
        PutBytes(body, name.data(), name.size());
        AppendWord(body, 0);
        // The offset is taken before the bytes are appended: files of 5 and 3 bytes get offsets 0
        // and 5.
        AppendWord(body, uint32_t(L.plainData.size()));
        AppendWord(body, uint32_t(bytes.size()));
        L.plainData.insert(L.plainData.end(), bytes.begin(), bytes.end());
    }
    // Size of the body before packing; enciphering leaves it unchanged.
    const uint32_t headerSize = uint32_t(body.size());
    if (spec.encrypted)
        EncipherBlocks(body);

    // Chunks.
    const bool chunked = spec.version >= 3 && spec.dataMode == 2;
    // Before version 7 the preamble has no chunk-size word, so spec.chunkKiB is ignored.
    const uint32_t kib = spec.version >= 7 ? spec.chunkKiB : 64;
    const size_t chunkBytes = size_t(kib) * 1024;
    std::vector<std::vector<uint8_t>> chunks;
    if (chunked) {
        for (size_t at = 0; at < L.plainData.size(); at += chunkBytes) {
            // With 64 KiB chunks, 150000 bytes split into 65536, 65536 and 18928. Empty data gives
            // no chunks.
            const size_t n = std::min(chunkBytes, L.plainData.size() - at);
            std::vector<uint8_t> plain(L.plainData.begin() + long(at), L.plainData.begin() + long(at + n));
            std::vector<uint8_t> stored = plain;
            if (!spec.rawChunks) {
                std::vector<uint8_t> packed = Pack(plain);
                // A 100-byte last chunk whose stream takes 111 bytes is stored packed under
                // packWhenItFits and raw otherwise.
                const bool fits = spec.packWhenItFits ? packed.size() <= chunkBytes && packed.size() != plain.size()
                                                      : packed.size() < plain.size();
                if (fits)
                    stored = packed;
            }
            // Chunks are packed first and enciphered after; the header body goes the other way
            // round, enciphered above and packed when written.
            if (spec.encrypted)
                EncipherBlocks(stored);
            L.chunkSizes.push_back(uint32_t(stored.size()));
            chunks.push_back(std::move(stored));
        }
    }

    std::vector<uint8_t> out;
    AppendWord(out, spec.version);
    AppendWord(out, spec.encrypted ? 1 : 0);
    if (spec.version >= 2)
        AppendWord(out, spec.formatWord);
    if (spec.version >= 3) {
        AppendWord(out, spec.dataMode);
        // Zero when the data is not chunked.
        AppendWord(out, uint32_t(L.chunkSizes.size()));
        for (uint32_t s : L.chunkSizes)
            AppendWord(out, s);
        AppendWord(out, uint32_t(L.plainData.size()));
    }
    if (spec.version >= 4) {
        AppendWord(out, spec.reservedA);
        AppendWord(out, spec.reservedB);
    }
    if (spec.version >= 5) {
        AppendWord(out, spec.debugStringsOmitted ? 1 : 0);
        AppendWord(out, spec.memberBlocksOmitted ? 1 : 0);
    }
    if (spec.version >= 7)
        AppendWord(out, kib);
    if (spec.version >= 8) {
        out.push_back(spec.codeTree ? 1 : 0);
        if (spec.codeTree) {
            AppendWord(out, uint32_t(spec.codeTable.size()));
            for (const auto& [symbol, weight] : spec.codeTable) {
                // The 64-bit symbol goes out as two words, low half first.
                AppendWord(out, uint32_t(symbol));
                AppendWord(out, uint32_t(symbol >> 32));
                AppendWord(out, weight);
            }
        }
    }
    L.headerSizeAt = out.size();
    AppendWord(out, headerSize);
    if (spec.version >= 6 && chunked) {
        std::vector<uint8_t> packed = Pack(body);
        AppendWord(out, uint32_t(packed.size()));
        // Taken after the packed-size word, so it points at the stream itself.
        L.headerStart = out.size();
        PutBytes(out, packed.data(), packed.size());
    } else {
        L.headerStart = out.size();
        PutBytes(out, body.data(), body.size());
    }
    L.dataStart = out.size();
    if (chunked) {
        for (const auto& c : chunks) {
            // Offsets count from the start of the archive, so the first one equals dataStart.
            L.chunkStarts.push_back(out.size());
            PutBytes(out, c.data(), c.size());
        }
    } else {
        // Unchunked data is written as it is, even when spec.encrypted is set; the cipher then
        // covers only the header body.
        PutBytes(out, L.plainData.data(), L.plainData.size());
    }
    return out;
}

} // namespace test
