// Classification and image tools on a K5Texture: the alpha and grey modes, blur, alpha dilation,
// downsampling, resizing, alpha to grey, reading pixels back, copying to the back buffer, and
// the log handlers a TIFF reader would take. Each works on the texture's image and leaves a
// texture without one alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "core/math/CheckedConversion.h"
#include "core/memory/EngineHeap.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXTexture.h"
#include "platform/os/OsTime.h"
#include "render/device/K5Texture.h"
#include "render/device/K5TexturePixels.h"

using namespace os::d3d;
using namespace K5TexturePixels;

namespace {

// A locked image of 4-byte texels, B, G, R, A.
struct Texels {
    uint8_t* bits;
    int32_t pitch;
    uint32_t width;
    uint32_t height;
    // Rows are pitch bytes apart, which can be more than width * 4.
    uint8_t* At(uint32_t x, uint32_t y) const { return bits + (size_t)y * pitch + (size_t)x * 4; }
};

// Level `level` of the texture copied without filtering into a new one-level A8R8G8B8 texture
// of width x height; null when it cannot be had.
IDirect3DTexture9* CopyAsA8R8G8B8(K5Texture& texture, uint32_t level, uint32_t width, uint32_t height)
{
    // The caller owns the returned reference and must release it.
    IDirect3DTexture9* copy = MakeManagedTexture(width, height, 1, D3DFMT_A8R8G8B8);
    if (!copy)
        return nullptr;
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* dest = nullptr;
    // The chain stops at the first failure, leaving later surface pointers null, hence the checks
    // before each release. The format is tested first because the library may have substituted
    // another, whose bytes Texels would misread.
    bool ok = LevelFormat(copy, 0) == D3DFMT_A8R8G8B8 &&
              SUCCEEDED(texture.mpD3DTexture->GetSurfaceLevel(level, &source)) &&
              SUCCEEDED(copy->GetSurfaceLevel(0, &dest)) &&
              SUCCEEDED(os::d3dx::D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, nullptr,
                                                             os::d3dx::D3DX_FILTER_NONE, 0));
    if (source)
        source->Release();
    if (dest)
        dest->Release();
    if (!ok) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

// Level 0 as 4-byte texels: in place when its own format is one of those given, else through a
// temporary A8R8G8B8 copy (when asked for). Holds the lock and the copy while it lives.
class Level0Texels {
public:
    Level0Texels(K5Texture& texture, bool inPlace, bool throughCopy)
    {
        if (inPlace) {
            mpOwn = std::make_unique<LevelLock>(texture, 0);
            Set(mpOwn->Bits(), mpOwn->Pitch(), mpOwn->Width(), mpOwn->Height());
        } else if (throughCopy) {
            mpCopy = CopyAsA8R8G8B8(texture, 0, texture.mWidth, texture.mHeight);
            // The copy may be null here; RawLevelLock then stays empty and Ok() answers false.
            mpCopyLock = std::make_unique<RawLevelLock>(mpCopy, 0);
            Set(mpCopyLock->Bits(), mpCopyLock->Pitch(), mpCopyLock->Width(), mpCopyLock->Height());
        }
    }
    ~Level0Texels()
    {
        // The copy's lock must end before the copy is released. Left to member destruction, it
        // would be unlocked after the destructor body had already dropped the texture.
        mpCopyLock.reset();
        if (mpCopy)
            mpCopy->Release();
    }
    Level0Texels(const Level0Texels&) = delete;
    Level0Texels& operator=(const Level0Texels&) = delete;

    bool Ok() const { return mTexels.bits != nullptr && mTexels.width > 0 && mTexels.height > 0; }
    const Texels& Get() const { return mTexels; }

private:
    void Set(uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height) { mTexels = {bits, pitch, width, height}; }

    Texels mTexels{nullptr, 0, 0, 0};
    std::unique_ptr<LevelLock> mpOwn;
    IDirect3DTexture9* mpCopy = nullptr;
    std::unique_ptr<RawLevelLock> mpCopyLock;
};

// Needs a count of at least 1; with 0 the upper bound would fall below the lower one.
uint32_t Clamp(int64_t v, uint32_t count) { return (uint32_t)std::clamp<int64_t>(v, 0, (int64_t)count - 1); }

// The alpha classification of an image: a histogram of alpha in eight bins, and the count of
// texels whose first clearly different neighbour differs sharply (an alpha-test edge).
int32_t ClassifyAlpha(const Texels& image)
{
    // The order matters, because the first neighbour differing by more than 20 settles the texel.
    // From alpha 0, a neighbour of 10 is passed over, but one of 50 ends the search without an
    // edge, even if 255 comes next.
    static const int kOrder[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    uint64_t bins[8] = {};
    uint64_t edges = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const int a = image.At(x, y)[3];
            // Bin 0 holds alpha 0 to 31 and bin 7 holds 224 to 255.
            ++bins[a / 32];
            for (const auto& step : kOrder) {
                // Outside positions clamp to the border, so a border texel may be compared with
                // itself, which gives a difference of 0 and is passed over.
                const int b = image.At(Clamp((int64_t)x + step[0], image.width), Clamp((int64_t)y + step[1], image.height))[3];
                const int difference = std::abs(b - a);
                if (difference > 20) {
                    if (difference > 100)
                        ++edges;
                    break;
                }
            }
        }
    }
    const double count = (double)image.width * (double)image.height;
    int used = 0;
    // A bin counts as used above one percent of the texels, so stray values do not matter: a 256 x
    // 256 image needs at least 656 in a bin.
    for (uint64_t bin : bins)
        if ((double)bin > 0.01 * count)
            ++used;
    const double edgeShare = (double)edges / count;
    // Many sharp edges, or alpha spread over three or more bins, mean gradual transparency. This
    // is tested before the alpha-test case, so an image meeting both conditions is blended.
    if (edgeShare > 0.05 || used > 2)
        return K5Texture::eTxAlphaBlend;
    // This is an absolute count, not a share: eleven sharp edges are enough whatever the image
    // size.
    if (edges > 10)
        return K5Texture::eTxAlphaTest;
    // One used bin with nothing at either end is an evenly translucent image, such as alpha 128
    // throughout, which falls in bin 4. An image of 255 throughout fills bin 7 and goes on to no
    // alpha.
    if (used == 1 && bins[0] == 0 && bins[7] == 0)
        return K5Texture::eTxAlphaBlend;
    return K5Texture::eTxNoAlpha;
}

bool HasAlphaByte(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_A8B8G8R8; }
// Red and blue may be in either order, because the caller averages each byte position on its own.
bool IsColour32(D3DFORMAT format)
{
    return HasAlphaByte(format) || format == D3DFMT_X8R8G8B8 || format == D3DFMT_X8B8G8R8;
}

// The four bytes of a texel averaged over the texels that count, each weighted.
struct TexelSum {
    float sum[4] = {};
    float weight = 0.0f;
    void Add(const uint8_t* texel, float w)
    {
        for (int c = 0; c < 4; ++c)
            sum[c] += w * (float)texel[c];
        weight += w;
    }
    // Each byte becomes the weighted mean, held at 255, truncated; zero without enough weight.
    void Write(uint8_t* texel, float minWeight) const
    {
        // Bytes 200 at weight 1.0 and 100 at weight 0.6 give 260 / 1.6 = 162.5, stored as 162. The
        // minimum weight must be positive, so that an empty sum writes zeros instead of dividing
        // by zero. The cap at 255 stops float rounding from overflowing the byte.
        for (int c = 0; c < 4; ++c)
            texel[c] = weight >= minWeight ? (uint8_t)CheckedToInt32(std::min(sum[c] / weight, 255.0f)) : 0;
    }
};

// The kind text opens a parenthesis that this function closes after the module name. The argument
// list is consumed, so the caller cannot read it again.
void LogTiff(const char* kind, const char* module, const char* format, va_list arguments)
{
    // Bounded: a message longer than the buffer is cut, never written past it.
    char message[4096];
    message[0] = '\0';
    if (format)
        std::vsnprintf(message, sizeof message, format, arguments);
    ConsoleOut(kConsoleLevelMessage) << kind << (module ? module : "") << "): " << message << "\n";
}

} // namespace

// ---- Classification ----

int32_t K5Texture::GetAlphaMode()
{
    // The kept answer is returned before the image is looked at, so whatever changes the alpha
    // must reset mAlphaMode to get a new classification.
    if (mAlphaMode != eTxAlphaUnkown)
        return mAlphaMode;
    if (!mpD3DTexture)
        return eTxAlphaUnkown;
    const D3DFORMAT format = (D3DFORMAT)mD3DFormat;
    // Both orders keep alpha in the fourth byte, the one byte ClassifyAlpha reads, so neither
    // needs a copy.
    const bool inPlace = HasAlphaByte(format);
    const bool throughCopy = format == D3DFMT_A8 || format == D3DFMT_A8L8 || format == D3DFMT_DXT2 ||
                             format == D3DFMT_DXT3 || format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
    // Formats without alpha have none to classify; that answer is not kept.
    if (!inPlace && !throughCopy)
        return eTxNoAlpha;
    int32_t mode;
    {
        // The inner block ends the lock, or frees the temporary copy, before the mode is stored
        // and logged.
        Level0Texels texels(*this, inPlace, throughCopy);
        // Unknown is returned without being stored, so a later call tries again.
        if (!texels.Ok())
            return eTxAlphaUnkown;
        mode = ClassifyAlpha(texels.Get());
    }
    mAlphaMode = mode;
    ConsoleOut(kConsoleLevelNotice) << "\"" << mName << "\" : Computed alpha mode " << mode << "\n";
    return mode;
}

// Answers 0 for coloured, 1 for grey, 2 for grey whose alpha also follows the grey value, and -1
// without an image. Results of the pixel scan are kept in mGreyMode; the early 0 answers are not.
int32_t K5Texture::GetGreyMode()
{
    if (!mpD3DTexture)
        return -1;
    if (mGreyMode != -1)
        return mGreyMode;
    // This must come before the texels are locked below, because GetAlphaMode may lock level 0
    // itself.
    const int32_t alphaMode = GetAlphaMode();
    const D3DFORMAT format = (D3DFORMAT)mD3DFormat;
    const bool inPlace = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    const bool throughCopy = format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
                             format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
    if (!inPlace && !throughCopy)
        return 0;
    Level0Texels texels(*this, inPlace, throughCopy);
    if (!texels.Ok())
        return 0;
    const Texels& image = texels.Get();
    // Per-texel terms in single precision; the sums over a large image in double, so they do
    // not stop growing.
    double deviation = 0.0;
    double alphaOff = 0.0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t* texel = image.At(x, y);
            const float b = texel[0] / 255.0f, g = texel[1] / 255.0f, r = texel[2] / 255.0f, a = texel[3] / 255.0f;
            const float mean = (r + g + b) / 3.0f;
            // The distance of the colour from its own grey: pure red gives about 0.82, while (0.5,
            // 0.5, 0.6) gives about 0.08 and would pass the 0.1 limit. The limit applies to the
            // average, so a few vivid texels do not make a large image coloured.
            deviation += sqrtf((b - mean) * (b - mean) + (g - mean) * (g - mean) + (r - mean) * (r - mean));
            alphaOff += std::fabs(a - mean);
        }
    }
    const double count = (double)image.width * (double)image.height;
    int32_t mode = 0;
    if (deviation / count < 0.1)
        mode = (alphaMode != eTxNoAlpha && alphaOff / count < 0.1) ? 2 : 1;
    mGreyMode = mode;
    return mode;
}

// ---- Image tools ----

void K5Texture::Blur(float amount)
{
    // Written as a negated comparison so that NaN is turned away too.
    if (!(amount >= 0.01f) || !mpD3DTexture)
        return;
    const uint64_t start = os::QueryPerformanceCounter();
    const float sigma = amount * 20.0f;
    float weights[81];
    // Gaussian weights for offsets -40 to 40, stored at index offset + 40. They need not sum to 1
    // once cut to the radius, because TexelSum divides by the weight actually added.
    for (int i = -40; i <= 40; ++i)
        weights[i + 40] = expf(-(float)(i * i) / (2.0f * sigma * sigma)) / (sqrtf(2.0f * 3.14159265f) * sigma);
    int radius = 0;
    // Scans from the outer end inwards; the first weight above 0.001 sets the radius. An amount of
    // 0.1 gives sigma 2, where offset 7 falls below the limit and offset 6 does not, so the radius
    // is 6.
    for (int j = 0; j <= 80; ++j) {
        if (weights[j] > 0.001f) {
            radius = 40 - j;
            break;
        }
    }
    ConsoleOut(kConsoleLevelMessage) << "Kernel size: " << radius << "\n";
    // The radius is tested first, so a blur too small to matter does not convert the texture's
    // format.
    if (radius <= 1 || !ConvertTo(*this, D3DFMT_A8R8G8B8))
        return;
    LevelLock level(*this, 0);
    if (!level.Bits() || level.Pitch() <= 0)
        return;
    // The work buffer uses the same pitch as the level, so a whole pass can be copied back in one
    // block.
    const size_t bytes = (size_t)level.Height() * (size_t)level.Pitch();
    auto* work = static_cast<uint8_t*>(EngineHeap::Alloc(bytes));
    if (!work)
        return;
    const Texels image{level.Bits(), level.Pitch(), level.Width(), level.Height()};
    const Texels out{work, level.Pitch(), level.Width(), level.Height()};
    // Vertical, then horizontal; taps whose alpha is 7 or less add nothing.
    for (int pass = 0; pass < 2; ++pass) {
        // Clears the row padding as well, since the block copy below takes it along.
        std::memset(work, 0, bytes);
        for (uint32_t x = 0; x < image.width; ++x) {
            for (uint32_t y = 0; y < image.height; ++y) {
                TexelSum sum;
                // Two one-dimensional passes replace a square kernel: at radius 6 that is 26 taps
                // per texel instead of 169. The second pass reads the first one's result, so the
                // copy back has to happen between them.
                for (int i = -radius; i <= radius; ++i) {
                    const int64_t tx = pass == 0 ? (int64_t)x : (int64_t)x + i;
                    const int64_t ty = pass == 0 ? (int64_t)y + i : (int64_t)y;
                    // Taps outside are dropped, not clamped; dividing by the remaining weight
                    // keeps the borders from darkening.
                    if (tx < 0 || ty < 0 || tx >= (int64_t)image.width || ty >= (int64_t)image.height)
                        continue;
                    const uint8_t* tap = image.At((uint32_t)tx, (uint32_t)ty);
                    // Alpha is averaged over the same solid taps, so an empty texel within reach
                    // of texels at 255 comes out at 255 and the solid area grows.
                    if (tap[3] > 7)
                        sum.Add(tap, weights[i + 40]);
                }
                // Weights inside the radius are far above this minimum, so a single solid tap is
                // enough; with none the texel becomes zero.
                sum.Write(out.At(x, y), 0.000001f);
            }
        }
        std::memcpy(image.bits, work, bytes);
    }
    EngineHeap::Free(work);
    const double seconds = (double)(os::QueryPerformanceCounter() - start) / (double)os::QueryPerformanceFrequency();
    ConsoleOut(kConsoleLevelMessage) << "Blur: " << seconds << " seconds.\n";
}

// Spreads the colour and alpha of solid texels (alpha 8 or more) into the empty ones around them,
// so the solid area grows by up to one texel a pass, four at most.
void K5Texture::DilateAlpha()
{
    if (!mpD3DTexture || !ConvertTo(*this, D3DFMT_A8R8G8B8))
        return;
    LevelLock level(*this, 0);
    // The pitch is used as an unsigned size below, so a zero or negative one is turned away.
    if (!level.Bits() || level.Pitch() <= 0)
        return;
    const Texels image{level.Bits(), level.Pitch(), level.Width(), level.Height()};
    const size_t bytes = (size_t)image.height * (size_t)image.pitch;
    std::vector<uint8_t> work(bytes);
    const Texels out{work.data(), image.pitch, image.width, image.height};
    for (int pass = 0; pass < 4; ++pass) {
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint8_t* texel = image.At(x, y);
                if (texel[3] >= 8) {
                    // Solid texels pass through unchanged, which keeps the original image intact
                    // inside the growing border.
                    std::memcpy(out.At(x, y), texel, 4);
                    continue;
                }
                // Empty texels take the mean of their solid neighbours, sides weighing more.
                TexelSum sum;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int64_t nx = (int64_t)x + dx, ny = (int64_t)y + dy;
                        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= (int64_t)image.width ||
                            ny >= (int64_t)image.height)
                            continue;
                        // Neighbours are read from the image and results go to the work buffer, so
                        // texels filled in this pass do not feed others in it and the scan order
                        // has no effect.
                        const uint8_t* neighbour = image.At((uint32_t)nx, (uint32_t)ny);
                        if (neighbour[3] >= 8)
                            sum.Add(neighbour, dx != 0 && dy != 0 ? 0.6f : 1.0f);
                    }
                }
                // The smallest neighbour weight is 0.6, so one solid neighbour is enough. Without
                // one the texel is written as zero, which also clears the colour it held.
                sum.Write(out.At(x, y), 0.001f);
            }
        }
        bool changed = false;
        // Rows are compared without their padding, which the work buffer does not fill and which
        // would otherwise show as a change.
        for (uint32_t y = 0; y < image.height && !changed; ++y)
            changed = std::memcmp(image.At(0, y), out.At(0, y), (size_t)image.width * 4) != 0;
        for (uint32_t y = 0; y < image.height; ++y)
            std::memcpy(image.At(0, y), out.At(0, y), (size_t)image.width * 4);
        // A pass that changed nothing would repeat itself exactly, so the remaining ones are
        // skipped.
        if (!changed)
            break;
    }
}

// Halves both sides together until both fit, so the result can be well below one limit: 1024 x 256
// under 512 x 512 becomes 512 x 128. Formats other than the four 32-bit colour ones are left
// alone.
void K5Texture::Downsample(uint32_t maxWidth, uint32_t maxHeight)
{
    if (!mpD3DTexture)
        return;
    const D3DFORMAT format = LevelFormat(mpD3DTexture, 0);
    uint32_t width = 0, height = 0;
    GetLevelSize(0, &width, &height);
    // Nothing to do when it fits; no halving makes a side of 1 fit a limit of 0.
    if (!IsColour32(format) || (width <= maxWidth && height <= maxHeight) || maxWidth == 0 || maxHeight == 0)
        return;
    std::vector<uint8_t> image;
    {
        // The rows are copied out tightly packed and the lock ends with this block, well before
        // ReplaceImage releases the old image.
        LevelLock level(*this, 0);
        if (!level.Bits())
            return;
        width = level.Width();
        height = level.Height();
        image.resize((size_t)width * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&image[(size_t)y * width * 4], level.Bits() + (size_t)y * level.Pitch(), (size_t)width * 4);
    }
    // Formats without alpha count every texel (their fourth byte is no alpha).
    const bool alphaTest = HasAlphaByte(format);
    while (width > maxWidth || height > maxHeight) {
        // A side that has reached 1 stays there while the other goes on halving.
        const uint32_t halfWidth = std::max(1u, width / 2), halfHeight = std::max(1u, height / 2);
        std::vector<uint8_t> half((size_t)halfWidth * halfHeight * 4);
        for (uint32_t y = 0; y < halfHeight; ++y) {
            for (uint32_t x = 0; x < halfWidth; ++x) {
                uint32_t sum[4] = {};
                uint32_t count = 0;
                // The bounds matter for a side of 1, where the second row or column does not
                // exist. With an odd side such as 5, the halved side is 2 and the last row or
                // column is not read.
                for (uint32_t sy = 2 * y; sy < std::min(2 * y + 2, height); ++sy) {
                    for (uint32_t sx = 2 * x; sx < std::min(2 * x + 2, width); ++sx) {
                        const uint8_t* texel = &image[((size_t)sy * width + sx) * 4];
                        // Nearly transparent texels are left out, so their hidden colour does not
                        // bleed into the edges of a cut-out.
                        if (alphaTest && texel[3] <= 7)
                            continue;
                        for (int c = 0; c < 4; ++c)
                            sum[c] += texel[c];
                        ++count;
                    }
                }
                uint8_t* out = &half[((size_t)y * halfWidth + x) * 4];
                // The mean is truncated, and a block with no counted texel becomes zero. The
                // divisor is the number of texels counted, from 1 to 4.
                for (int c = 0; c < 4; ++c)
                    out[c] = count ? (uint8_t)(sum[c] / count) : 0;
            }
        }
        image.swap(half);
        width = halfWidth;
        height = halfHeight;
    }
    // A level count of 0 asks for the full chain, so a texture with several levels gets a complete
    // one for its new size.
    IDirect3DTexture9* smaller = MakeManagedTexture(width, height, mNumMipLevels < 2 ? 1 : 0, format);
    {
        RawLevelLock dest(smaller, 0);
        if (!dest.Bits() || LevelFormat(smaller, 0) != format) {
            if (smaller)
                smaller->Release();
            return;
        }
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(dest.Bits() + (size_t)y * dest.Pitch(), &image[(size_t)y * width * 4], (size_t)width * 4);
    }
    // The lock on the new level 0 ended with the block above, so the chain can be filtered from
    // it. The reference passes to the texture and must not be released here.
    ReplaceImage(*this, smaller);
}

void K5Texture::Resize(uint32_t width, uint32_t height)
{
    if (!mpD3DTexture)
        return;
    uint32_t oldWidth = 0, oldHeight = 0;
    GetLevelSize(0, &oldWidth, &oldHeight);
    if (width == oldWidth && height == oldHeight)
        return;
    // Keeps the level's own format. A substituted one needs no check here, since the surface load
    // converts between formats.
    IDirect3DTexture9* resized =
        MakeManagedTexture(width, height, mNumMipLevels < 2 ? 1 : 0, LevelFormat(mpD3DTexture, 0));
    if (!resized)
        return;
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* dest = nullptr;
    // The triangle filter lets each source texel contribute when shrinking. Only level 0 is
    // filled; ReplaceImage makes the rest of the chain.
    const bool ok = SUCCEEDED(mpD3DTexture->GetSurfaceLevel(0, &source)) &&
                    SUCCEEDED(resized->GetSurfaceLevel(0, &dest)) &&
                    SUCCEEDED(os::d3dx::D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, nullptr,
                                                                   os::d3dx::D3DX_FILTER_TRIANGLE, 0));
    if (source)
        source->Release();
    if (dest)
        dest->Release();
    // The old image is still in place at this point, so a failure leaves the texture as it was.
    if (!ok) {
        resized->Release();
        return;
    }
    ReplaceImage(*this, resized);
}

void K5Texture::AlphaToGrey()
{
    if (!mpD3DTexture || !ConvertTo(*this, D3DFMT_A8R8G8B8))
        return;
    // Each level is rewritten from its own alpha, so the chain needs no new filtering. A level
    // that cannot be locked is skipped and the others still change.
    for (uint32_t index = 0; index < GetLevelCount(); ++index) {
        LevelLock level(*this, index);
        if (!level.Bits())
            continue;
        for (uint32_t y = 0; y < level.Height(); ++y) {
            uint8_t* texel = level.Bits() + (size_t)y * level.Pitch();
            // Alpha itself stays: bytes 10, 20, 30, 200 become 200, 200, 200, 200.
            for (uint32_t x = 0; x < level.Width(); ++x, texel += 4)
                texel[0] = texel[1] = texel[2] = texel[3];
        }
    }
}

// The buffer must hold width * height * 4 bytes and receives B, G, R, A rows without padding. On
// failure it is left untouched.
void K5Texture::ReadPixels(uint32_t level, void* buffer, uint32_t width, uint32_t height)
{
    if (!mpD3DTexture || !buffer || level >= GetLevelCount())
        return;
    uint32_t levelWidth = 0, levelHeight = 0;
    GetLevelSize(level, &levelWidth, &levelHeight);
    // The copy does not scale, so an area smaller than the level is refused instead of cropped.
    if (width < levelWidth || height < levelHeight)
        return;
    IDirect3DTexture9* copy = CopyAsA8R8G8B8(*this, level, width, height);
    if (!copy)
        return;
    {
        // The inner block ends the lock before the copy is released.
        RawLevelLock locked(copy, 0);
        if (locked.Bits())
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(static_cast<uint8_t*>(buffer) + (size_t)y * width * 4,
                            locked.Bits() + (size_t)y * locked.Pitch(), (size_t)width * 4);
    }
    copy->Release();
}

void K5Texture::CopyToBackBuffer()
{
    IDirect3DDevice9* device = Device();
    if (!device || !mpD3DTexture)
        return;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* source = nullptr;
    // The image is placed unscaled. GetBackBuffer and GetSurfaceLevel both add a reference; a back
    // buffer reference kept past this call would make a later device reset fail.
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
        SUCCEEDED(mpD3DTexture->GetSurfaceLevel(0, &source)))
        os::d3dx::D3DXLoadSurfaceFromSurface(back, nullptr, nullptr, source, nullptr, nullptr,
                                             os::d3dx::D3DX_FILTER_NONE, 0);
    if (source)
        source->Release();
    if (back)
        back->Release();
}

uint8_t SampleAlphaClamped(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bits, int32_t pitch)
{
    // Sizes below 1 must leave here, because the clamps below need an upper bound of at least 0.
    if (!bits || width < 1 || height < 1)
        return 0;
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // Alpha is the fourth byte of the texel. A position of (-1, 2) reads texel (0, 2), so filters
    // can reach past the border.
    return bits[(ptrdiff_t)y * pitch + (ptrdiff_t)x * 4 + 3];
}

void TiffErrorHandler(const char* module, const char* format, va_list arguments)
{
    LogTiff("TIFF error (module ", module, format, arguments);
}

// Warnings go out at the same console level as errors; the prefix alone tells them apart.
void TiffWarningHandler(const char* module, const char* format, va_list arguments)
{
    LogTiff("TIFF warning (module ", module, format, arguments);
}
