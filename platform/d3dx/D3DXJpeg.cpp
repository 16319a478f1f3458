#include "platform/d3dx/D3DXJpeg.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <cstdlib>
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

// libjpeg's default error handler ends the process. Ours jumps back to the frame that started
// the work; the functions that call setjmp hold no object with a destructor, and the caller
// destroys the libjpeg structures and frees the output on every exit.

namespace os::d3dx {

namespace {

constexpr int kQuality = 90;
// A progressive file may hold any number of scans; real ones use about ten. Past this the file
// only burns time.
constexpr int kMaxScans = 1000;
// Every 8x8 block of a coded component takes at least one bit, and one block of a subsampled
// component covers at most 32x32 pixels: a header promising more pixels than the file's bits
// could code is refused before anything is allocated.
constexpr uint64_t kMaxPixelsPerByte = 8 * 32 * 32;

struct ErrorHandler {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorHandler*>(cinfo->err)->jump, 1);
}

// libjpeg reads damaged or truncated data with warnings and fills in grey; here such a file is
// refused. Warnings about headers (unknown revisions, colour-transform codes) pass.
void OnMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;  // trace messages
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        OnError(cinfo);
    default:
        break;
    }
}

void Silent(j_common_ptr) {}

void OnProgress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (cinfo->is_decompressor && d->input_scan_number > kMaxScans)
        OnError(cinfo);
}

void InstallHandler(ErrorHandler& handler)
{
    jpeg_std_error(&handler.pub);
    handler.pub.error_exit = OnError;
    handler.pub.emit_message = OnMessage;
    handler.pub.output_message = Silent;
}

struct ReadState {
    ErrorHandler error;
    jpeg_decompress_struct cinfo;
    jpeg_progress_mgr progress;
    bool created = false;
    ~ReadState()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

// Reads the header and starts decompression into B, G, R, A (alpha 255).
bool StartReading(ReadState* s, const uint8_t* data, size_t size, ImageLimit& limit)
{
    InstallHandler(s->error);
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->progress.progress_monitor = OnProgress;
    s->cinfo.progress = &s->progress;
    jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    // Baseline and progressive Huffman files in grey or colour; CMYK and arithmetic coding are
    // not read.
    if (s->cinfo.arith_code)
        return false;
    const J_COLOR_SPACE space = s->cinfo.jpeg_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB)
        return false;
    const uint64_t pixels = uint64_t(s->cinfo.image_width) * s->cinfo.image_height;
    if (s->cinfo.image_width > kImageFileMaxSide || s->cinfo.image_height > kImageFileMaxSide ||
        pixels > uint64_t(size) * kMaxPixelsPerByte)
        return false;
    // Starting may allocate the whole image's coefficients (progressive files): the limit first.
    if (!limit.Admits(s->cinfo.image_width, s->cinfo.image_height))
        return false;
    s->cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&s->cinfo);
    return s->cinfo.output_components == 4;
}

bool ReadScanlines(ReadState* s, ImageBGRA* image)
{
    if (setjmp(s->error.jump))
        return false;
    const uint64_t rowBytes = uint64_t(image->width) * 4;
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        JSAMPROW row = image->texels.data() + rowBytes * s->cinfo.output_scanline;
        if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&s->cinfo);
    return true;
}

struct WriteState {
    ErrorHandler error;
    jpeg_compress_struct cinfo;
    bool created = false;
    unsigned char* buffer = nullptr;  // grown by libjpeg with malloc
    unsigned long length = 0;
    ~WriteState()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

bool Compress(WriteState* s, const ImageBGRA* image)
{
    InstallHandler(s->error);
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_create_compress(&s->cinfo);
    s->created = true;
    jpeg_mem_dest(&s->cinfo, &s->buffer, &s->length);
    s->cinfo.image_width = image->width;
    s->cinfo.image_height = image->height;
    s->cinfo.input_components = 4;
    s->cinfo.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&s->cinfo);
    jpeg_set_quality(&s->cinfo, kQuality, TRUE);
    jpeg_start_compress(&s->cinfo, TRUE);
    const uint64_t rowBytes = uint64_t(image->width) * 4;
    while (s->cinfo.next_scanline < s->cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(image->texels.data()) + rowBytes * s->cinfo.next_scanline;
        jpeg_write_scanlines(&s->cinfo, &row, 1);
    }
    jpeg_finish_compress(&s->cinfo);
    return true;
}

} // namespace

bool IsJpegFile(const uint8_t* data, size_t size)
{
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool ReadJpeg(const uint8_t* data, size_t size, ImageBGRA& image, ImageLimit& limit)
{
    if (!IsJpegFile(data, size))
        return false;
    ReadState state{};
    if (!StartReading(&state, data, size, limit))
        return false;
    if (!SizeImage(image, state.cinfo.output_width, state.cinfo.output_height, false, limit))
        return false;
    return ReadScanlines(&state, &image);
}

bool WriteJpeg(const ImageBGRA& image, std::vector<uint8_t>& out)
{
    if (!IsWholeImage(image) || image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
        return false;
    WriteState state{};
    if (!Compress(&state, &image))
        return false;
    out.assign(state.buffer, state.buffer + state.length);
    return true;
}

} // namespace os::d3dx
