#include "platform/d3dx/D3DXPng.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

// libpng reports errors by longjmp to the set-up frame. The functions that call setjmp hold no
// object with a destructor, and everything they fill lives in the caller, which owns the libpng
// structures through a guard: no exit path leaks or skips a destructor.

namespace os::d3dx {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A zlib stream inflates to at most 1032 times its size; a header promising more rows than the
// whole file could hold is refused before the texels are allocated.
constexpr uint64_t kMaxInflateRatio = 1032;

struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void ReadBytes(png_structp png, png_bytep out, size_t count)
{
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    if (count > src->size - src->pos)
        png_error(png, "file truncated");
    std::memcpy(out, src->data + src->pos, count);
    src->pos += count;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

struct ReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct Layout {
    png_uint_32 width = 0, height = 0;
    uint64_t rawBytes = 0;  // filtered rows before compression, at least
    bool hasAlpha = false;
};

// Reads the header and sets the transforms that give 8-bit B, G, R, A.
bool ReadHeader(png_structp png, png_infop info, Layout* layout)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, kImageFileMaxSide, kImageFileMaxSide);
    png_read_info(png, info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &layout->width, &layout->height, &depth, &colour, &interlace, nullptr, nullptr);
    const uint64_t channels = png_get_channels(png, info);
    layout->rawBytes = uint64_t(layout->height) * (1 + (uint64_t(layout->width) * channels * depth + 7) / 8);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    layout->hasAlpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparency;

    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);  // rounded, not truncated
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!layout->hasAlpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == uint64_t(layout->width) * 4;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, info);  // a file cut before its end chunk is damaged
    return true;
}

struct WriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteGuard() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void WriteBytes(png_structp png, png_bytep data, size_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // The vector's room was reserved before; growing past it may throw, which must not cross
    // libpng's frames: a write that would need more memory fails instead.
    if (out->capacity() - out->size() < count)
        png_error(png, "output buffer full");
    out->insert(out->end(), data, data + count);
}
void Flush(png_structp) {}

bool WriteAll(png_structp png, png_infop info, const ImageBGRA* image, bool keepAlpha, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, image->width, image->height, 8, keepAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    if (!keepAlpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);  // on writing, drops the fourth byte
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool IsPngFile(const uint8_t* data, size_t size)
{
    return size >= sizeof(kSignature) && std::memcmp(data, kSignature, sizeof(kSignature)) == 0;
}

bool ReadPng(const uint8_t* data, size_t size, ImageBGRA& image, ImageLimit& limit)
{
    if (!IsPngFile(data, size))
        return false;
    ReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!guard.png)
        return false;
    guard.info = png_create_info_struct(guard.png);
    if (!guard.info)
        return false;
    Source source{data, size, 0};
    png_set_read_fn(guard.png, &source, ReadBytes);

    Layout layout;
    if (!ReadHeader(guard.png, guard.info, &layout))
        return false;
    if (layout.rawBytes > uint64_t(size) * kMaxInflateRatio)
        return false;
    if (!SizeImage(image, layout.width, layout.height, layout.hasAlpha, limit))
        return false;
    std::vector<png_bytep> rows(layout.height);
    for (png_uint_32 y = 0; y < layout.height; ++y)
        rows[y] = image.texels.data() + uint64_t(y) * layout.width * 4;
    return ReadRows(guard.png, guard.info, rows.data());
}

bool WritePng(const ImageBGRA& image, bool keepAlpha, std::vector<uint8_t>& out)
{
    if (!IsWholeImage(image))
        return false;
    WriteGuard guard;
    guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!guard.png)
        return false;
    guard.info = png_create_info_struct(guard.png);
    if (!guard.info)
        return false;

    // Room for the worst case of stored deflate blocks, filter bytes and chunk framing.
    const uint64_t raw = uint64_t(image.height) * (1 + uint64_t(image.width) * 4);
    out.clear();
    out.reserve(size_t(raw + raw / 64 + 65536));
    png_set_write_fn(guard.png, &out, WriteBytes, Flush);

    std::vector<png_bytep> rows(image.height);
    for (uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<uint8_t*>(image.texels.data()) + uint64_t(y) * image.width * 4;
    return WriteAll(guard.png, guard.info, &image, keepAlpha, rows.data());
}

} // namespace os::d3dx
