// Image files of the image library: our writers' files read back by independent readers
// (Python's standard library for BMP, TGA and PNG; libjpeg called directly for JPG), foreign
// variants from the generator script read by ours texel for texel, and damaged files refused.
#include <gtest/gtest.h>
#include <zlib.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXImageFiles.h"
#include "support/Bytes.h"
#include "support/ClaimingImageFiles.h"
#include "support/TempFileSystem.h"

namespace {

using namespace os::d3dx;
using Bytes = std::vector<uint8_t>;

// Texels that differ in every channel from their neighbours.
ImageBGRA Pattern(uint32_t width, uint32_t height, bool alpha)
{
    // The channels are stored as B, G, R, A, and the sums wrap at 256. Texel (0, 0) is 0, 40, 200,
    // 5 and its right neighbour 53, 47, 229, 22. The alpha bytes vary even when hasAlpha is false,
    // so a writer that kept them by mistake would be noticed.
    ImageBGRA image;
    image.width = width;
    image.height = height;
    image.hasAlpha = alpha;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.texels.insert(image.texels.end(), {uint8_t(x * 53 + y * 19), uint8_t(x * 7 + y * 91 + 40),
                                                     uint8_t(x * 29 + y * 3 + 200), uint8_t(x * 17 + y * 61 + 5)});
    return image;
}

// Smooth colours, which JPEG keeps close.
ImageBGRA Gradient(uint32_t width, uint32_t height)
{
    // The largest size used, 64 x 40, stays within a byte: blue reaches 166, green falls to 122
    // and red reaches 192. A wrap would put a hard edge into the picture, which JPEG does not keep
    // close.
    ImageBGRA image;
    image.width = width;
    image.height = height;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.texels.insert(image.texels.end(), {uint8_t(40 + x * 2), uint8_t(200 - y * 2), uint8_t(90 + x + y), 255});
    return image;
}

// Averages blue, green and red over the whole picture and leaves alpha out. The picture must have
// at least one texel, because the sum is divided by the area.
std::vector<double> MeanBGR(const ImageBGRA& image)
{
    std::vector<double> sum(3, 0.0);
    for (size_t i = 0; i < image.texels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            sum[c] += image.texels[i + c];
    for (double& s : sum)
        s /= double(image.width) * image.height;
    return sum;
}

// A file that cannot be opened gives empty bytes and no error. Callers notice it through an empty
// check or through ParseDecoded, which needs at least 9 bytes.
Bytes Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Store(const std::string& path, const Bytes& bytes)
{
    // Truncates, because the same path is written once per case and a shorter file must not keep
    // the tail of a longer one. The stream closes on return, so the bytes are on disk before
    // another process opens them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The scripts' decoded form: width, height (32-bit little-endian), an alpha flag byte, then the
// texels top-down as B, G, R, A.
bool ParseDecoded(const Bytes& bytes, ImageBGRA& image)
{
    // Two sides of four bytes and the flag make 9 bytes.
    if (bytes.size() < 9)
        return false;
    auto word = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    image.width = word(0);
    image.height = word(4);
    image.hasAlpha = bytes[8] != 0;
    image.texels.assign(bytes.begin() + 9, bytes.end());
    // The texels must fill the rest exactly. A 5 x 3 picture needs 60 bytes after the header, 69
    // in all. The product is taken in 64 bits so that large sides do not wrap.
    return image.texels.size() == uint64_t(image.width) * image.height * 4;
}

// Reports the first texel that differs rather than thousands of bytes.
void ExpectSameTexels(const ImageBGRA& actual, const ImageBGRA& expected, const std::string& what)
{
    // The sizes are compared first because the loop indexes both pictures with one counter. A
    // failed ASSERT returns from this helper and the calling test goes on.
    ASSERT_EQ(actual.width, expected.width) << what;
    ASSERT_EQ(actual.height, expected.height) << what;
    ASSERT_EQ(actual.texels.size(), expected.texels.size()) << what;
    for (size_t i = 0; i < actual.texels.size(); ++i) {
        if (actual.texels[i] != expected.texels[i]) {
            // Turns the byte index into a position. In a picture 5 wide, byte 22 belongs to texel
            // 5, which is (0, 1), and is its channel 2, red.
            const size_t texel = i / 4;
            ADD_FAILURE() << what << ": texel (" << texel % actual.width << ", " << texel / actual.width
                          << ") channel " << i % 4 << " is " << int(actual.texels[i]) << ", expected "
                          << int(expected.texels[i]);
            return;
        }
    }
}

// --- Our files, independent readers ----------------------------------------------------------

struct WrittenCase {
    // keepAlpha serves twice, as the source picture's hasAlpha and as the request to the writer.
    D3DXIMAGE_FILEFORMAT format;
    bool keepAlpha;
    uint32_t width, height;
    const char* name;
};

TEST(ImageFiles, OurFilesReadBackByPythonsStandardLibrary)
{
    // The sizes are chosen for the row layout. Five texels at 24 bits take 15 bytes, which a BMP
    // row pads to 16, and the 1 x 1 pictures are the smallest possible.
    const WrittenCase cases[] = {
        {D3DXIFF_BMP, false, 5, 3, "bmp 5x3 (padded rows)"},
        {D3DXIFF_BMP, true, 1, 1, "bmp 1x1 (alpha asked, not kept)"},
        {D3DXIFF_TGA, false, 7, 4, "tga 24 bits"},
        {D3DXIFF_TGA, true, 3, 5, "tga 32 bits"},
        {D3DXIFF_PNG, false, 33, 17, "png rgb"},
        {D3DXIFF_PNG, true, 33, 17, "png rgba"},
        {D3DXIFF_PNG, true, 1, 1, "png 1x1"},
    };
    test::TempFolder folder("qv_image_files");
    ASSERT_FALSE(folder.mPath.empty());
    for (const WrittenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageBGRA source = Pattern(c.width, c.height, c.keepAlpha);
        Bytes file;
        ASSERT_TRUE(WriteImageFile(source, c.format, c.keepAlpha, file));

        ImageBGRA expected = source;
        // The BMP writer drops alpha even when asked to keep it, so both readers must then report
        // an opaque picture.
        const bool alphaKept = c.keepAlpha && c.format != D3DXIFF_BMP;
        expected.hasAlpha = alphaKept;
        // Where alpha is not kept, readers fill it with 255, whatever the source held.
        if (!alphaKept)
            for (size_t i = 3; i < expected.texels.size(); i += 4)
                expected.texels[i] = 255;

        // The file has no extension, so a reader has nothing but the content to recognise it by.
        const std::string in = folder.mPath + "/written";
        const std::string out = folder.mPath + "/decoded";
        Store(in, file);
        // The script runs as its own process and writes the form that ParseDecoded reads. An exit
        // code other than 0 counts as a file it could not read.
        const std::string command = std::string(QV_PYTHON3) + " " QV_TEST_SOURCE_DIR "/platform/image_reader.py " +
                                    in + " " + out;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ImageBGRA decoded;
        ASSERT_TRUE(ParseDecoded(Load(out), decoded));
        EXPECT_EQ(decoded.hasAlpha, alphaKept);
        ExpectSameTexels(decoded, expected, "independent reader");

        // And ours agrees, recognising the file by its content.
        ImageBGRA ours;
        // Starts with a format that none of the cases writes, so the comparison below holds only
        // if the reader set it.
        D3DXIMAGE_FILEFORMAT format = D3DXIFF_DDS;
        ASSERT_TRUE(ReadImageFile(file.data(), file.size(), ours, &format));
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(ours.hasAlpha, alphaKept);
        ExpectSameTexels(ours, expected, "our reader");
    }
}

// libjpeg's own decompressor on a buffer; the default error handler is enough for our files.
struct Decompressed {
    // What the tests need from libjpeg's view of a file: its size, its number of colour
    // components, one quantiser step and the texels.
    uint32_t width = 0, height = 0;
    int components = 0;
    int firstQuantiser = 0;  // the luminance table's DC step, set by the quality
    ImageBGRA image;
};

// Decodes a whole JPEG into B, G, R, A texels, following the call order libjpeg demands. Its
// default error handler ends the process on a fatal error, so the function is meant for files that
// are expected to be valid.
Decompressed DecompressWithLibjpeg(const Bytes& file)
{
    Decompressed d;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler must be in place before jpeg_create_decompress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    d.components = cinfo.num_components;
    // The quantisation tables are available once the header has been read. Entry 0 is the DC step,
    // and a missing table gives 0.
    d.firstQuantiser = cinfo.quant_tbl_ptrs[0] ? cinfo.quant_tbl_ptrs[0]->quantval[0] : 0;
    // Must come after jpeg_read_header, which sets a default, and before jpeg_start_decompress,
    // which acts on it. The extended colour space gives the channel order of ImageBGRA and fills
    // alpha with 255.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    // The output size is settled by jpeg_start_decompress, so it is read here and not earlier.
    d.width = d.image.width = cinfo.output_width;
    d.height = d.image.height = cinfo.output_height;
    d.image.texels.resize(size_t(d.width) * d.height * 4);
    // libjpeg advances output_scanline as it delivers rows, so the row's address is worked out
    // from it on each turn.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = d.image.texels.data() + size_t(cinfo.output_scanline) * d.width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

// Mean colours of a smooth picture survive quality 90 within 2 in a byte.
constexpr double kJpegMeanTolerance = 2.0;

TEST(ImageFiles, OurJpegReadBackByLibjpeg)
{
    const ImageBGRA source = Gradient(64, 40);
    Bytes file;
    // Alpha is asked for, but a JPEG has no place for it. The checks expect three components in
    // the file and hasAlpha false on reading.
    ASSERT_TRUE(WriteImageFile(source, D3DXIFF_JPG, true, file));
    const Decompressed d = DecompressWithLibjpeg(file);
    EXPECT_EQ(d.width, 64u);
    EXPECT_EQ(d.height, 40u);
    EXPECT_EQ(d.components, 3);
    // Quality 90 scales the standard luminance table by 20%: its first step, 16, becomes 3.
    EXPECT_EQ(d.firstQuantiser, 3);
    const std::vector<double> expected = MeanBGR(source);
    const std::vector<double> actual = MeanBGR(d.image);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], kJpegMeanTolerance) << "channel " << c;

    ImageBGRA ours;
    D3DXIMAGE_FILEFORMAT format = D3DXIFF_DDS;
    ASSERT_TRUE(ReadImageFile(file.data(), file.size(), ours, &format));
    EXPECT_EQ(format, D3DXIFF_JPG);
    EXPECT_FALSE(ours.hasAlpha);
    // Lossy coding makes the result differ from the source, but two decoders of the same file can
    // be held to identical texels, so no tolerance is used here.
    ExpectSameTexels(ours, d.image, "ours against libjpeg");
}

// --- Foreign variants ------------------------------------------------------------------------

struct Variant {
    const char* file;
    D3DXIMAGE_FILEFORMAT format;
};

TEST(ImageFiles, GeneratedVariantsReadTexelForTexel)
{
    // The formats are listed because the reader must report them by itself. The set covers row
    // orders, run-length coding, bit depths, palettes, transparency and interlacing.
    const Variant variants[] = {
        {"bmp24_bottom_up.bmp", D3DXIFF_BMP},      {"bmp24_top_down.bmp", D3DXIFF_BMP},
        {"bmp32_plain.bmp", D3DXIFF_BMP},          {"bmp32_fields_alpha.bmp", D3DXIFF_BMP},
        {"bmp32_fields.bmp", D3DXIFF_BMP},         {"bmp24_widest.bmp", D3DXIFF_BMP},
        {"tga24_bottom_up.tga", D3DXIFF_TGA},      {"tga32_top_down.tga", D3DXIFF_TGA},
        {"tga8_grey.tga", D3DXIFF_TGA},            {"tga24_right_to_left.tga", D3DXIFF_TGA},
        {"tga24_rle.tga", D3DXIFF_TGA},            {"tga32_rle_top_down.tga", D3DXIFF_TGA},
        {"tga24_widest.tga", D3DXIFF_TGA},         {"png_grey1.png", D3DXIFF_PNG},
        {"png_grey2.png", D3DXIFF_PNG},            {"png_grey4.png", D3DXIFF_PNG},
        {"png_grey8.png", D3DXIFF_PNG},            {"png_grey16.png", D3DXIFF_PNG},
        {"png_grey8_trns.png", D3DXIFF_PNG},       {"png_grey_alpha8.png", D3DXIFF_PNG},
        {"png_grey_alpha16.png", D3DXIFF_PNG},     {"png_palette4_trns.png", D3DXIFF_PNG},
        {"png_palette8.png", D3DXIFF_PNG},         {"png_rgb8.png", D3DXIFF_PNG},
        {"png_rgb8_gamma.png", D3DXIFF_PNG},       {"png_rgb8_trns.png", D3DXIFF_PNG},
        {"png_rgb16.png", D3DXIFF_PNG},            {"png_rgba8.png", D3DXIFF_PNG},
        {"png_rgba16.png", D3DXIFF_PNG},           {"png_rgba8_interlaced.png", D3DXIFF_PNG},
        {"png_palette2_interlaced.png", D3DXIFF_PNG}, {"png_grey8_widest.png", D3DXIFF_PNG},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.file);
        const std::string path = std::string(QV_IMAGE_VARIANTS_DIR) + "/" + v.file;
        const Bytes file = Load(path);
        // Load gives empty bytes for a missing file. Stopping here names the missing fixture,
        // where the reader would merely report a file it cannot read.
        ASSERT_FALSE(file.empty()) << "missing " << path << " (written by the image_variants fixture)";
        ImageBGRA expected;
        // The expected texels lie beside the picture under the same stem: bmp24_top_down.bmp goes
        // with bmp24_top_down.expect. Two variants therefore need different stems, even when their
        // extensions differ.
        ASSERT_TRUE(ParseDecoded(Load(path.substr(0, path.rfind('.')) + ".expect"), expected));

        ImageBGRA image;
        D3DXIMAGE_FILEFORMAT format = D3DXIFF_DDS;
        ASSERT_TRUE(ReadImageFile(file.data(), file.size(), image, &format));
        EXPECT_EQ(format, v.format);
        EXPECT_EQ(image.hasAlpha, expected.hasAlpha);
        ExpectSameTexels(image, expected, v.file);
    }
}

// JPEG variants written through libjpeg directly.
Bytes CompressWithLibjpeg(const ImageBGRA& image, J_COLOR_SPACE space, bool progressive)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Starting from null and 0 makes libjpeg allocate the buffer and grow it as needed. The buffer
    // then belongs to this function.
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    // The colour space asked for decides how many bytes of a texel are used: one for grey, four
    // for CMYK, three otherwise.
    const int components = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
    cinfo.input_components = components;
    // Describes the rows handed over below. For colour these are in the order B, G, R, so JCS_RGB
    // as an argument merely selects a colour file.
    cinfo.in_color_space = space == JCS_GRAYSCALE ? JCS_GRAYSCALE : space == JCS_CMYK ? JCS_CMYK : JCS_EXT_BGR;
    // Needs in_color_space to be set, and overwrites the other parameters. Quality and progression
    // therefore have to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(image.width) * components);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = image.texels.data() + size_t(cinfo.next_scanline) * image.width * 4;
        // Packs one row without gaps. Grey takes the green byte of each texel, colour drops the
        // alpha byte, and CMYK passes the four bytes on unchanged, since that file is made only to
        // be refused.
        for (uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < components; ++c)
                row[size_t(x) * components + c] = components == 1 ? src[x * 4 + 1] : src[x * 4 + c];
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The length is final after jpeg_finish_compress. Destroying the compressor leaves the memory
    // buffer alone, so it is copied here and then freed with free, to match libjpeg's allocation.
    Bytes out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

TEST(ImageFiles, JpegVariantsFromLibjpeg)
{
    const ImageBGRA source = Gradient(48, 37);  // not a multiple of the block size
    ImageBGRA greySource = source;
    // CompressWithLibjpeg builds grey from the green byte, so the expected picture repeats green
    // in all three channels. A texel 40, 200, 90 becomes 200, 200, 200.
    for (size_t i = 0; i < greySource.texels.size(); i += 4)
        greySource.texels[i] = greySource.texels[i + 2] = greySource.texels[i + 1];

    // expected points to the picture the means are compared with. The compressor is given the
    // coloured source in each case.
    struct Case {
        const char* name;
        J_COLOR_SPACE space;
        bool progressive;
        const ImageBGRA* expected;
    } cases[] = {
        {"progressive colour", JCS_RGB, true, &source},
        {"baseline grey", JCS_GRAYSCALE, false, &greySource},
        {"progressive grey", JCS_GRAYSCALE, true, &greySource},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = CompressWithLibjpeg(source, c.space, c.progressive);
        ImageBGRA image;
        ASSERT_TRUE(ReadImageFile(file.data(), file.size(), image, nullptr));
        EXPECT_EQ(image.width, 48u);
        EXPECT_EQ(image.height, 37u);
        EXPECT_FALSE(image.hasAlpha);
        const std::vector<double> expected = MeanBGR(*c.expected);
        const std::vector<double> actual = MeanBGR(image);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(actual[ch], expected[ch], kJpegMeanTolerance) << "channel " << ch;
        // A JPEG has no alpha, so each texel must be opaque, and a grey file must give three equal
        // channels.
        for (size_t i = 0; i < image.texels.size(); i += 4) {
            ASSERT_EQ(image.texels[i + 3], 255);
            if (c.space == JCS_GRAYSCALE) {
                ASSERT_TRUE(image.texels[i] == image.texels[i + 1] && image.texels[i + 1] == image.texels[i + 2]);
            }
        }
        // Decoded as libjpeg decodes it.
        ExpectSameTexels(image, DecompressWithLibjpeg(file).image, c.name);
    }

    // CMYK is not read.
    const Bytes cmyk = CompressWithLibjpeg(source, JCS_CMYK, false);
    ImageBGRA image;
    EXPECT_FALSE(ReadImageFile(cmyk.data(), cmyk.size(), image, nullptr));
}

// --- Recognition and damaged files -----------------------------------------------------------

TEST(ImageFiles, RecognisedByContentOnly)
{
    D3DXIMAGE_FILEFORMAT format;
    // The first bytes of a DDS header. The format has a value in D3DXIMAGE_FILEFORMAT, but this
    // detection does not claim it.
    const Bytes dds = {'D', 'D', 'S', ' ', 124, 0, 0, 0, 7, 16, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(DetectImageFile(dds.data(), dds.size(), &format));
    const std::string text = "plain text is no picture of any kind";
    EXPECT_FALSE(DetectImageFile(text.data(), text.size(), &format));
    EXPECT_FALSE(DetectImageFile(nullptr, 0, &format));
    const Bytes empty;
    ImageBGRA image;
    EXPECT_FALSE(ReadImageFile(empty.data(), 0, image, &format));

    // A header-only TGA whose texels are missing is not taken for one.
    Bytes tga(18, 0);
    tga[2] = 2;
    tga[12] = tga[14] = 2;
    tga[16] = 24;
    EXPECT_FALSE(DetectImageFile(tga.data(), tga.size(), &format));
    // Adds the 2 * 2 * 3 = 12 texel bytes that the header promises, and the same header is now
    // accepted.
    tga.resize(18 + 12);
    ASSERT_TRUE(DetectImageFile(tga.data(), tga.size(), &format));
    EXPECT_EQ(format, D3DXIFF_TGA);

    // Writers refuse other formats and pictures without their texels.
    Bytes out;
    EXPECT_FALSE(WriteImageFile(Pattern(2, 2, false), D3DXIFF_DDS, false, out));
    ImageBGRA shortImage = Pattern(2, 2, false);
    // Leaves 15 of the 16 bytes that a 2 x 2 picture needs.
    shortImage.texels.pop_back();
    EXPECT_FALSE(WriteImageFile(shortImage, D3DXIFF_PNG, false, out));
}

// Reads a PNG number, most significant byte first. The caller makes sure that four bytes follow
// the offset.
uint32_t BigEndian(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The offset of a PNG chunk's type, or 0.
size_t FindChunk(const Bytes& png, const char* type)
{
    // Chunks follow the 8-byte signature. Each has 12 bytes around its data: length, type and
    // checksum. The header chunk holds 13 bytes, so the next chunk starts at 8 + 12 + 13 = 33. A
    // type lies at offset 12 or later, which leaves 0 free to mean not found.
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + BigEndian(png, at))
        if (std::memcmp(&png[at + 4], type, 4) == 0)
            return at + 4;
    return 0;
}

// Recomputes a chunk's checksum after its data was changed, so that the file gets past the
// checksum and is judged by the damage itself. typeAt is the offset of the type, as FindChunk
// returns it.
void FixChunkCrc(Bytes& png, size_t typeAt)
{
    const uint32_t length = BigEndian(png, typeAt - 4);
    // The checksum covers the four type bytes and the data but not the length field. For the
    // header chunk at 12 it is stored at 12 + 4 + 13 = 29.
    const uint32_t crc = uint32_t(crc32(0, &png[typeAt], length + 4));
    for (int i = 0; i < 4; ++i)
        png[typeAt + 4 + length + i] = uint8_t(crc >> (24 - 8 * i));
}

TEST(ImageFiles, DamagedFilesAnswerFalse)
{
    struct Damaged {
        std::string name;
        Bytes bytes;
    };
    std::vector<Damaged> damaged;
    const ImageBGRA picture = Pattern(8, 8, true);  // rows of whole words: no padding to cut
    Bytes bmp, tga, png, jpg;
    ASSERT_TRUE(WriteImageFile(picture, D3DXIFF_BMP, false, bmp));
    ASSERT_TRUE(WriteImageFile(picture, D3DXIFF_TGA, true, tga));
    ASSERT_TRUE(WriteImageFile(picture, D3DXIFF_PNG, true, png));
    ASSERT_TRUE(WriteImageFile(Gradient(32, 32), D3DXIFF_JPG, false, jpg));

    // Truncated: inside the header, just after it, half way, one byte short.
    const struct {
        const char* name;
        const Bytes* file;
        size_t header;
    } files[] = {{"bmp", &bmp, 54}, {"tga", &tga, 18}, {"png", &png, 33}, {"jpg", &jpg, 20}};
    // Six cuts for each of the four files. Each cut must leave fewer bytes than the file has.
    for (const auto& f : files)
        for (size_t cut : {size_t(3), f.header - 1, f.header, f.header + 5, f.file->size() / 2, f.file->size() - 1})
            damaged.push_back({std::string(f.name) + " cut at " + std::to_string(cut),
                               Bytes(f.file->begin(), f.file->begin() + long(cut))});

    // Sides of zero and above 16384.
    Bytes b = bmp;
    test::WriteWordAt(b, 18, 0);
    damaged.push_back({"bmp width 0", b});
    b = bmp;
    test::WriteWordAt(b, 22, 0);
    damaged.push_back({"bmp height 0", b});
    b = bmp;
    // A negative height means rows stored from the top, so a reader takes its absolute value. That
    // value does not exist in 32 signed bits for this one.
    test::WriteWordAt(b, 22, 0x80000000u);
    damaged.push_back({"bmp height -2^31", b});
    b = bmp;
    // As a signed number this is -8. A negative width has no meaning in a BMP, unlike a negative
    // height.
    test::WriteWordAt(b, 18, 0xFFFFFFF8u);
    damaged.push_back({"bmp width -8", b});
    b = bmp;
    // Adding the 8 * 8 * 3 = 192 texel bytes to this offset in 32 bits would wrap to 176, which
    // lies inside the 246-byte file. The bounds check must not be misled by that.
    test::WriteWordAt(b, 10, 0xFFFFFFF0u);
    damaged.push_back({"bmp texels past the end", b});
    b = tga;
    b[12] = b[13] = 0;
    damaged.push_back({"tga width 0", b});
    b = png;
    b[16] = b[17] = b[18] = b[19] = 0;
    // With a stale checksum the file would be refused for that reason and the width would go
    // untested.
    FixChunkCrc(b, 12);
    damaged.push_back({"png width 0", b});
    b = png;
    b[20] = 0;
    b[21] = 0;
    b[22] = 0x40;
    b[23] = 0x01;  // 16385
    FixChunkCrc(b, 12);
    damaged.push_back({"png height 16385", b});
    // The frame header: marker FF C0, length, precision, height, width.
    for (uint16_t height : {uint16_t(0), uint16_t(16385)}) {
        b = jpg;
        // Walks the segments from just after the two-byte start marker. A segment's length counts
        // its own two bytes but not the marker, hence the step of 2 plus the length. The loop
        // stops at FF C0.
        size_t sof = 2;
        while (sof + 4 < b.size() && !(b[sof] == 0xFF && b[sof + 1] == 0xC0))
            sof += 2 + (size_t(b[sof + 2]) << 8 | b[sof + 3]);
        ASSERT_LT(sof + 9, b.size());
        // From the marker, the length is at +2, the precision at +4 and the height at +5, high
        // byte first.
        b[sof + 5] = uint8_t(height >> 8);
        b[sof + 6] = uint8_t(height);
        damaged.push_back({"jpg height " + std::to_string(height), b});
    }

    // PNG checksums and image data.
    b = png;
    b[29] ^= 0x01;  // the header's CRC
    damaged.push_back({"png header crc", b});
    // The offset of the chunk's type. The data starts 4 bytes later and the length stands 4 bytes
    // before.
    const size_t idat = FindChunk(png, "IDAT");
    ASSERT_NE(idat, 0u);
    b = png;
    // The checksum is left as it was, so this case tests the comparison of checksums. The next two
    // repair it to reach the decompressor.
    b[idat + 6] ^= 0x55;
    damaged.push_back({"png image data crc", b});
    b = png;
    // Overwrites the whole data of the chunk, including the two bytes with which a zlib stream
    // starts.
    for (size_t i = idat + 4; i < idat + 4 + BigEndian(png, idat - 4); ++i)
        b[i] = uint8_t(i * 131);
    FixChunkCrc(b, idat);
    damaged.push_back({"png image data not a zlib stream", b});
    b = png;
    // The 2 skips the zlib header, so the stream starts well and goes wrong later.
    b[idat + 4 + 2] ^= 0xFF;  // inside the deflate blocks
    FixChunkCrc(b, idat);
    damaged.push_back({"png image data damaged", b});

    // A TGA run past the last texel; BMP forms we do not read.
    Bytes rle(18, 0);
    rle[2] = 10;
    rle[12] = rle[14] = 2;
    rle[16] = 24;
    // The first packet repeats a texel three times (0x82 is a run of 2 + 1) and the second twice.
    // That makes five texels for a 2 x 2 picture of four, so the last one must not be written.
    rle.insert(rle.end(), {0x82, 1, 2, 3, 0x81, 4, 5, 6});
    damaged.push_back({"tga run past the end", rle});
    b = bmp;
    b[28] = 16;
    damaged.push_back({"bmp 16 bits", b});
    b = bmp;
    b[30] = 1;
    damaged.push_back({"bmp run-length compressed", b});
    b = bmp;
    b[2] = 0;  // file size fields are not trusted...
    EXPECT_TRUE(DetectImageFile(b.data(), b.size(), nullptr));
    // The same copy goes on with its file size already changed. Offset 14 holds the size of the
    // information header, 40 in the intact file.
    test::WriteWordAt(b, 14, 12);
    damaged.push_back({"bmp core header", b});  // ...but the header's own size is

    // Generated damaged files.
    for (const char* name : {"bad_bmp_mask.bmp", "bad_bmp_16bits.bmp", "bad_bmp_wide.bmp", "bad_tga_rle_overrun.tga",
                             "bad_tga_wide.tga", "bad_png_wide.png"}) {
        Bytes file = Load(std::string(QV_IMAGE_VARIANTS_DIR) + "/" + name);
        // An empty file would be refused as well, so a missing fixture would pass unnoticed
        // without this check.
        ASSERT_FALSE(file.empty()) << name;
        damaged.push_back({name, std::move(file)});
    }

    for (const Damaged& d : damaged) {
        // A 1 x 1 picture put in beforehand. Its width shows afterwards whether a failed read
        // touched the output.
        ImageBGRA image = Pattern(1, 1, false);
        // Each case in a buffer of exactly its size, so that the sanitizer sees any overread.
        const Bytes exact = d.bytes;
        EXPECT_FALSE(ReadImageFile(exact.data(), exact.size(), image, nullptr)) << d.name;
        EXPECT_EQ(image.width, 1u) << d.name << ": a failed read leaves the picture alone";
    }
}

// The decoded size is bounded from the header, before the texels are allocated: small files
// that pass the compression-ratio checks but claim a 1 GB picture are refused with their sides.
TEST(ImageFiles, DecodedSizeIsBoundedFromTheHeader)
{
    // 16384 * 16384 texels of 4 bytes are 2^30 bytes. A side of 16384 is admitted by itself, as
    // the table at the end of this test shows, so it is the area that gets these files refused.
    const std::vector<uint8_t> files[] = {test::ClaimingPng(16384, 16384), test::ClaimingJpeg(16384, 16384, 33 * 1024)};
    for (const std::vector<uint8_t>& file : files) {
        // Receives the sides of the refused picture, so a caller can report them although no
        // picture was produced.
        ImageLimit limit;
        ImageBGRA image;
        EXPECT_FALSE(ReadImageFile(file.data(), file.size(), image, nullptr, &limit));
        EXPECT_EQ(limit.refusedWidth, 16384u);
        EXPECT_EQ(limit.refusedHeight, 16384u);
        EXPECT_TRUE(image.texels.empty());
    }
    // Within the limit the same kind of file reads.
    const std::vector<uint8_t> small = test::ClaimingPng(300, 20);
    ImageBGRA image;
    ASSERT_TRUE(ReadImageFile(small.data(), small.size(), image, nullptr));
    EXPECT_EQ(image.texels.size(), 300u * 20 * 4);

    // The count: texels, and texels of the sides rounded up to powers of two where asked.
    const struct {
        uint32_t width, height;
        bool roundWidth, roundHeight, admitted;
    } cases[] = {{8192, 8192, false, false, true},  {8193, 8192, false, false, false}, {16384, 4096, true, true, true},
                 {16384, 4097, false, false, false}, {8200, 4100, false, false, true},  {8200, 4100, true, true, false},
                 {6000, 4100, false, true, true},   {5000, 5000, true, false, true}};
    for (const auto& c : cases) {
        ImageLimit limit;
        limit.roundWidth = c.roundWidth;
        limit.roundHeight = c.roundHeight;
        EXPECT_EQ(limit.Admits(c.width, c.height), c.admitted) << c.width << " x " << c.height << " " << c.roundWidth;
    }
}

} // namespace
