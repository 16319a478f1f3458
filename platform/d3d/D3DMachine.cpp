/*
 * Holds the process-wide state behind the simulated device: the scripted machine, injected
 * failures, memory use, the desktop image and the list of live objects. Object's constructor and
 * destructor keep the list, the counts and the memory total in step with each object's life. The
 * desktop has two forms, a pending list of filled rectangles or real texels; FillCurrentDesktop
 * adds to whichever is in effect, and Desktop or CurrentDesktop turns the pending form into texels
 * before handing out the image. There is no locking here.
 */
#include "platform/d3d/D3DMachine.h"

#include <cstdio>
#include <cstring>

#include "platform/d3d/D3DObject.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DSinks.h"
#include "platform/os/OsSystemInfo.h"

namespace os::d3d {

namespace {

struct Failure {
    int count = 0;
    HRESULT code = D3D_OK;
};

// The desktop while nothing has read its texels: black at a size, then rectangles each filled
// with one texel, in order (a present of a back buffer that holds one colour). Its texels are
// made when first read.
struct PendingDesktop {
    struct Fill {
        RECT rect;
        uint8_t texel[4];
    };
    bool active = false;
    uint32_t width = 0, height = 0;
    std::vector<Fill> fills;
};
// Past this many rectangles the desktop is made at once.
constexpr size_t kMaxPendingFills = 16;

struct MachineState {
    Machine machine = DefaultMachine();
    Failure failures[(int)Op::kCount];
    // The largest value stands for no limit.
    uint64_t budget = UINT64_MAX;
    uint64_t inUse = 0;
    bool lost = false;
    Image desktop;
    PendingDesktop pending;
    // The live objects in creation order, linked through the objects themselves so that an
    // object leaves the list without a search.
    Object* liveHead = nullptr;
    Object* liveTail = nullptr;
    size_t liveCount = 0;
    LiveCounts counts;
    std::vector<std::string> leaks;
    uint32_t nextId = 1;
    bool fullScreen = false;
    D3DDISPLAYMODE fullScreenMode;
};

MachineState& State()
{
    static MachineState* state = new MachineState();  // outlives static objects that release
    return *state;
}

} // namespace

Machine DefaultMachine()
{
    Machine m;
    AdapterConfig adapter;
    adapter.description = "Headless Display Adapter";
    adapter.caps.DeviceType = D3DDEVTYPE_HAL;
    adapter.caps.AdapterOrdinal = 0;
    adapter.caps.TextureOpCaps = D3DTEXOPCAPS_ALL;
    adapter.caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                     D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                                     D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                                     D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    adapter.caps.MaxTextureWidth = 4096;
    adapter.caps.MaxTextureHeight = 4096;
    adapter.caps.MaxTextureBlendStages = 8;
    adapter.caps.MaxSimultaneousTextures = 8;
    adapter.caps.MaxStreams = 16;
    adapter.caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    adapter.caps.MaxVertexShaderConst = 256;
    adapter.caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    m.adapters.push_back(adapter);

    m.displayMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    // Five sizes at two rates give ten modes, ordered by size and then by rate.
    const UINT sizes[][2] = {{800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    for (const auto& size : sizes)
        for (UINT rate : {60u, 75u})
            m.modes.push_back({size[0], size[1], rate, D3DFMT_X8R8G8B8});

    m.multiSample[D3DMULTISAMPLE_NONMASKABLE] = {true, 4};
    m.multiSample[D3DMULTISAMPLE_2_SAMPLES] = {true, 1};
    m.multiSample[D3DMULTISAMPLE_4_SAMPLES] = {true, 1};

    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                        D3DFMT_A4R4G4B4, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_V8U8, D3DFMT_L6V5U5,
                        D3DFMT_X8L8V8U8, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5})
        m.textureFormats.insert(f);
    return m;
}

void SetMachine(const Machine& machine) { State().machine = machine; }
const Machine& GetMachine() { return State().machine; }

void InjectFailure(Op op, int count, HRESULT code)
{
    if (op >= Op::kCount)
        return;
    // Replaces whatever was still queued for this operation instead of adding to it. A negative
    // count becomes 0, which cancels the failure.
    State().failures[(int)op] = {count < 0 ? 0 : count, code};
}

bool TakeInjectedFailure(Op op, HRESULT* code)
{
    // Each successful take uses up one failure: after InjectFailure(Op::Lock, 2, code), two calls
    // return true and the third returns false. Asking therefore changes state, so a simulated
    // operation should ask once per call.
    Failure& f = State().failures[(int)op];
    if (f.count <= 0)
        return false;
    --f.count;
    if (code)
        *code = f.code;
    return true;
}

void SetMemoryBudget(uint64_t bytes) { State().budget = bytes; }
uint64_t GetMemoryInUse() { return State().inUse; }
bool FitsBudget(uint64_t bytes)
{
    const MachineState& s = State();
    // Written as a subtraction because inUse + bytes could overflow. The first test keeps that
    // subtraction from wrapping when the budget was lowered below what is already held. With a
    // budget of 100 and 60 in use, 40 fits and 41 does not.
    return s.inUse <= s.budget && bytes <= s.budget - s.inUse;
}

void ReturnDevice() { State().lost = false; }
bool IsHardwareLost() { return State().lost; }
void SetHardwareLost() { State().lost = true; }

namespace {

// Makes the texels of a pending desktop.
void MakePendingDesktop()
{
    MachineState& s = State();
    if (!s.pending.active)
        return;
    Image& desktop = s.desktop;
    desktop.width = s.pending.width;
    desktop.height = s.pending.height;
    desktop.pixels.assign((size_t)desktop.width * desktop.height * 4, 0);
    // Every fourth byte is alpha, so the zeroed image becomes opaque black.
    for (size_t i = 3; i < desktop.pixels.size(); i += 4)
        desktop.pixels[i] = 0xFF;
    // Replayed in the order they were added, so a later rectangle overwrites an earlier one where
    // they overlap. No bounds are checked here because FillCurrentDesktop clipped each rectangle
    // to the pending size before storing it.
    for (const PendingDesktop::Fill& f : s.pending.fills)
        for (int32_t y = f.rect.top; y < f.rect.bottom; ++y)
            for (int32_t x = f.rect.left; x < f.rect.right; ++x)
                std::memcpy(desktop.pixels.data() + ((size_t)y * desktop.width + (size_t)x) * 4, f.texel, 4);
    // Clears the active flag as well, so the next call returns at once and leaves the texels
    // alone.
    s.pending = PendingDesktop();
}

bool Contains(const RECT& outer, const RECT& inner)
{
    // Edges may coincide, so a rectangle contains an equal one.
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

} // namespace

Image& Desktop()
{
    MakePendingDesktop();
    return State().desktop;
}

D3DDISPLAYMODE CurrentDisplayMode()
{
    const MachineState& s = State();
    return s.fullScreen ? s.fullScreenMode : s.machine.displayMode;
}

bool IsFullScreenMode() { return State().fullScreen; }

void SetFullScreenMode(const D3DDISPLAYMODE* mode)
{
    // Null leaves full-screen mode. The old mode stays stored, but CurrentDisplayMode ignores it
    // while the flag is off.
    State().fullScreen = mode != nullptr;
    if (mode)
        State().fullScreenMode = *mode;
}

Image& CurrentDesktop()
{
    // Must come before the size test, which looks at the real texels and not at the pending form.
    MakePendingDesktop();
    Image& desktop = State().desktop;
    const D3DDISPLAYMODE mode = CurrentDisplayMode();
    // An image of another size is not scaled or cropped; its contents are replaced by black. The
    // pixel count is tested too, since SetDesktopImage accepts an image whose buffer does not
    // match its stated size.
    if (desktop.width != mode.Width || desktop.height != mode.Height ||
        desktop.pixels.size() != (size_t)mode.Width * mode.Height * 4) {
        desktop.width = mode.Width;
        desktop.height = mode.Height;
        desktop.pixels.assign((size_t)mode.Width * mode.Height * 4, 0);
        for (size_t i = 3; i < desktop.pixels.size(); i += 4)
            desktop.pixels[i] = 0xFF;
    }
    return desktop;
}
void FillCurrentDesktop(const RECT* rect, const uint8_t texel[4])
{
    MachineState& s = State();
    const D3DDISPLAYMODE mode = CurrentDisplayMode();
    // At most one of pendingFits and madeFits is true. When neither is, the desktop has another
    // size or was never made, and it starts again as a black pending one.
    const bool pendingFits = s.pending.active && s.pending.width == mode.Width && s.pending.height == mode.Height;
    const Image& desktop = s.desktop;
    const bool madeFits = !s.pending.active && desktop.width == mode.Width && desktop.height == mode.Height &&
                          desktop.pixels.size() == (size_t)mode.Width * mode.Height * 4;
    if (madeFits) {
        // Already made: written in place.
        Image& image = CurrentDesktop();
        // The loops clip to the image themselves; a null rectangle leaves the image as it is.
        if (rect)
            for (int32_t y = rect->top < 0 ? 0 : rect->top; y < rect->bottom && y < (int32_t)image.height; ++y)
                for (int32_t x = rect->left < 0 ? 0 : rect->left; x < rect->right && x < (int32_t)image.width; ++x)
                    std::memcpy(image.pixels.data() + ((size_t)y * image.width + (size_t)x) * 4, texel, 4);
        return;
    }
    if (!pendingFits) {
        // Black at the mode's size, as CurrentDesktop would make it.
        s.pending = PendingDesktop();
        s.pending.active = true;
        s.pending.width = mode.Width;
        s.pending.height = mode.Height;
        // Drops the old texels, which the pending form now replaces.
        s.desktop = Image();
    }
    if (!rect)
        return;
    // Clipped to the mode: at 1024x768, left -10 and right 2000 become 0 and 1024.
    // MakePendingDesktop relies on this to stay inside the image.
    RECT r = *rect;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > (int32_t)mode.Width) r.right = (int32_t)mode.Width;
    if (r.bottom > (int32_t)mode.Height) r.bottom = (int32_t)mode.Height;
    // Nothing visible is left to fill, but the desktop has already been set to the mode's size
    // above.
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    // A rectangle covered by the new one no longer shows.
    std::vector<PendingDesktop::Fill>& fills = s.pending.fills;
    // Walks backwards so that erasing an entry does not shift those still to be tested. Repeated
    // full-size fills thus keep the list at one entry.
    for (size_t i = fills.size(); i-- > 0;)
        if (Contains(r, fills[i].rect))
            fills.erase(fills.begin() + (std::ptrdiff_t)i);
    PendingDesktop::Fill fill;
    fill.rect = r;
    std::memcpy(fill.texel, texel, 4);
    fills.push_back(fill);
    // The seventeenth rectangle turns the list into texels; later fills of the same size then
    // write in place.
    if (fills.size() > kMaxPendingFills)
        MakePendingDesktop();
}

void SetDesktopImage(const Image& image)
{
    // A pending desktop left active would be drawn over the new image at the next read.
    State().pending = PendingDesktop();
    State().desktop = image;
}

const char* KindName(ObjectKind kind)
{
    // Indexed by the enum value, so the names must stay in the order of ObjectKind.
    static const char* const kNames[] = {"Direct3D",          "Device",       "Texture",     "Surface",    "VertexBuffer",
                                         "IndexBuffer", "VertexDeclaration", "VertexShader", "PixelShader"};
    return kind < ObjectKind::kCount ? kNames[(int)kind] : "?";
}

LiveCounts GetLiveCounts() { return State().counts; }
std::vector<std::string> GetLeakReport() { return State().leaks; }

void ReportLeaks(const Object* except)
{
    MachineState& s = State();
    // Each report replaces the previous one, so GetLeakReport shows only the latest device
    // release. Direct3D objects are not listed.
    s.leaks.clear();
    for (Object* o = s.liveHead; o; o = o->mLiveNext)
        if (o != except && o->GetKind() != ObjectKind::Direct3D)
            s.leaks.push_back(o->Describe());
    for (const std::string& line : s.leaks)
        std::fprintf(stderr, "3D device released with a live object: %s\n", line.c_str());
}

void ForEachLiveObject(void (*f)(Object*, void*), void* context)
{
    // Copied first: the callback may release objects.
    const MachineState& s = State();
    // Later objects created by the callback are not visited, since the walk uses this copy.
    std::vector<Object*> objects;
    objects.reserve(s.liveCount);
    for (Object* o = s.liveHead; o; o = o->mLiveNext)
        objects.push_back(o);
    for (Object* o : objects)
        f(o, context);
}

void ResetForTests()
{
    // The memory total, the object list, the counts and the next id are deliberately kept: objects
    // still alive will subtract themselves when destroyed, and resetting the totals would make
    // those subtractions wrap or go negative.
    MachineState& s = State();
    s.machine = DefaultMachine();
    for (Failure& f : s.failures)
        f = Failure();
    s.budget = UINT64_MAX;
    s.lost = false;
    s.desktop = Image();
    s.pending = PendingDesktop();
    s.fullScreen = false;
    s.leaks.clear();
    SetDrawSink(nullptr);
    SetPresentSink(nullptr);
    SetDrawRecording(false);
    // Called only to empty the lists; the returned records are discarded.
    TakeCallRecords();
    TakeDrawRecords();
    os::SetProcessorCount(0);
}

// ---- Object -------------------------------------------------------------------------------------

Object::Object(ObjectKind kind, D3DPOOL pool, uint64_t bytes) : mKind(kind), mPool(pool), mBytes(bytes)
{
    // Appends at the tail, which keeps the list in creation order. The bytes are charged without a
    // budget test, so a creator has to ask FitsBudget beforehand.
    MachineState& s = State();
    mId = s.nextId++;
    mLivePrev = s.liveTail;
    (s.liveTail ? s.liveTail->mLiveNext : s.liveHead) = this;
    s.liveTail = this;
    ++s.liveCount;
    s.inUse += bytes;
    ++s.counts.live[(int)kind];
    ++s.counts.created[(int)kind];
}

Object::~Object()
{
    // Unlinks in constant time; a missing neighbour means the list's head or tail is updated
    // instead. The amount given back is the mBytes charged at construction, which keeps the total
    // balanced. The created count is not lowered.
    MachineState& s = State();
    (mLivePrev ? mLivePrev->mLiveNext : s.liveHead) = mLiveNext;
    (mLiveNext ? mLiveNext->mLivePrev : s.liveTail) = mLivePrev;
    --s.liveCount;
    s.inUse -= mBytes;
    --s.counts.live[(int)mKind];
}

uint32_t Object::AddRef() { return ++mRefs; }

uint32_t Object::Release()
{
    // Keeps the unsigned count from wrapping below zero.
    if (mRefs == 0)
        return 0;
    // Held in a local because mRefs can no longer be read after the delete.
    const uint32_t left = --mRefs;
    if (left == 0)
        delete this;
    return left;
}

std::string Object::Describe() const
{
    char text[96];
    // Gives for example "Texture #12 pool 1 refs 1"; snprintf cuts anything past 95 characters.
    std::snprintf(text, sizeof(text), "%s #%u pool %u refs %u", KindName(mKind), mId, (unsigned)mPool, mRefs);
    return text;
}

// Ids start at 1, which leaves 0 free to mean no object.
uint32_t IdOf(const Object* object) { return object ? object->GetId() : 0; }

} // namespace os::d3d
