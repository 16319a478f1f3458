#include "support/ClaimingImageFiles.h"

#include <cstddef>
#include <cstdio>
// libjpeg's header needs size_t and FILE first.
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace test {

namespace {

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((uint8_t)(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    PutBigEndian(out, (uint32_t)data.size());
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, (uint32_t)crc32(0, out.data() + start, (uInt)(out.size() - start)));
}

} // namespace

std::vector<uint8_t> ClaimingPng(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit, grey, deflate, no filter, no interlace
    PutChunk(file, "IHDR", header);
    // A comment of 2 KB keeps the file above a reader's largest inflation ratio.
    std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    text.resize(2048, 'x');
    PutChunk(file, "tEXt", text);

    // Each row is its filter byte and the packed bits, all zero; deflated one row at a time.
    const std::vector<uint8_t> row(1 + (width + 7) / 8, 0);
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<uint8_t> data;
    uint8_t out[65536];
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : const_cast<uint8_t*>(row.data());
        z.avail_in = last ? 0 : (uInt)row.size();
        do {
            z.next_out = out;
            z.avail_out = sizeof(out);
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            data.insert(data.end(), out, out + (sizeof(out) - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    PutChunk(file, "IDAT", data);
    PutChunk(file, "IEND", {});
    return file;
}

std::vector<uint8_t> ClaimingJpeg(uint16_t width, uint16_t height, size_t size)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    uint8_t grey[8] = {};
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = grey;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> file(buffer, buffer + length);
    std::free(buffer);

    // The baseline frame header: marker, length, precision, height, width.
    for (size_t i = 2; i + 8 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = (uint8_t)(height >> 8), file[i + 6] = (uint8_t)height;
            file[i + 7] = (uint8_t)(width >> 8), file[i + 8] = (uint8_t)width;
            break;
        }
    // Comment segments (at most 65533 bytes of text each) right after the start marker.
    std::vector<uint8_t> comments;
    while (file.size() + comments.size() < size) {
        const size_t text = std::min<size_t>(65533, std::max<size_t>(size - file.size() - comments.size(), 4) - 4 + 1);
        comments.insert(comments.end(), {0xFF, 0xFE, (uint8_t)((text + 2) >> 8), (uint8_t)(text + 2)});
        comments.insert(comments.end(), text, 'x');
    }
    file.insert(file.begin() + 2, comments.begin(), comments.end());
    return file;
}

} // namespace test
