/*
 * Hands out numbers as handles for device contexts and fonts and keeps them in one table behind a
 * mutex. A handle is valid while it is in its table: GetDC and CreateFontIndirectA enter it,
 * ReleaseDC and DeleteObject take it out, and the queries look it up first. MulDiv is plain
 * arithmetic and touches no state.
 */
#include "platform/window/OsGdi.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/os/OsCallLog.h"

namespace os {

namespace {

constexpr int kScreenPixelsPerInch = 96;

// Contexts and fonts draw from one counter, so a number is never valid as both. Handles are not
// addresses and must not be dereferenced.
struct GdiState {
    std::mutex mMutex;
    std::map<uintptr_t, LOGFONTA> mFonts;
    std::set<uintptr_t> mContexts;
    uintptr_t mNextHandle = 0x1000;
};

GdiState& State()
{
    static GdiState state;
    return state;
}

} // namespace

HDC GetDC(HWND window)
{
    if (window && !IsWindow(window))
        return nullptr;
    GdiState& s = State();
    std::lock_guard<std::mutex> lock(s.mMutex);
    const uintptr_t handle = s.mNextHandle++;
    s.mContexts.insert(handle);
    return reinterpret_cast<HDC>(handle);
}

int ReleaseDC(HWND, HDC dc)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> lock(s.mMutex);
    // erase answers how many entries went, so releasing the same context twice gives 1 and then 0.
    return s.mContexts.erase(reinterpret_cast<uintptr_t>(dc)) ? 1 : 0;
}

int GetDeviceCaps(HDC dc, int index)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> lock(s.mMutex);
    if (!s.mContexts.count(reinterpret_cast<uintptr_t>(dc)))
        return 0;
    return index == LOGPIXELSX || index == LOGPIXELSY ? kScreenPixelsPerInch : 0;
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product of two 32-bit numbers always fits 64 bits. The divisor is made positive next, so
    // only the product's sign decides the rounding.
    int64_t product = (int64_t)number * numerator;
    int64_t d = denominator;
    if (d < 0) {
        product = -product;
        d = -d;
    }
    // For -7 * 1 / 2 the half is 1 and the result is -((7 + 1) / 2) = -4.
    const int64_t half = d / 2;
    const int64_t result = product >= 0 ? (product + half) / d : -((-product + half) / d);
    // -1 can also be a true result, so it does not prove a failure.
    if (result < INT32_MIN || result > INT32_MAX)
        return -1;
    return (int)result;
}

bool DPtoLP(HDC dc, POINT* points, int count)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> lock(s.mMutex);
    // The points are left untouched, as the mapping is the identity.
    return s.mContexts.count(reinterpret_cast<uintptr_t>(dc)) && count >= 0 && (points || count == 0);
}

HFONT CreateFontIndirectA(const LOGFONTA* font)
{
    if (!font)
        return nullptr;
    LOGFONTA copy = *font;
    // Ends the name inside the array, as the journal line below reads it as a C string.
    copy.lfFaceName[LF_FACESIZE - 1] = '\0';
    if (IsCallRecordingWanted())
        RecordCall("CreateFontIndirectA " + std::to_string(copy.lfHeight) + " " + copy.lfFaceName);
    GdiState& s = State();
    std::lock_guard<std::mutex> lock(s.mMutex);
    const uintptr_t handle = s.mNextHandle++;
    s.mFonts[handle] = copy;
    return reinterpret_cast<HFONT>(handle);
}

int GetObjectA(HGDIOBJ object, int size, void* buffer)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> lock(s.mMutex);
    auto it = s.mFonts.find(reinterpret_cast<uintptr_t>(object));
    if (it == s.mFonts.end())
        return 0;
    // Answered before the size is looked at, so a caller can ask for the size with 0.
    if (!buffer)
        return (int)sizeof(LOGFONTA);
    if (size < (int)sizeof(LOGFONTA))
        return 0;
    std::memcpy(buffer, &it->second, sizeof(LOGFONTA));
    return (int)sizeof(LOGFONTA);
}

bool DeleteObject(HGDIOBJ object)
{
    if (IsCallRecordingWanted())
        RecordCall("DeleteObject");
    GdiState& s = State();
    std::lock_guard<std::mutex> lock(s.mMutex);
    // Only fonts are searched, so a device context's handle gives false and stays open.
    return s.mFonts.erase(reinterpret_cast<uintptr_t>(object)) != 0;
}

int GetLiveFontObjectCount()
{
    GdiState& s = State();
    std::lock_guard<std::mutex> lock(s.mMutex);
    return (int)s.mFonts.size();
}

int GetOpenDeviceContextCount()
{
    GdiState& s = State();
    std::lock_guard<std::mutex> lock(s.mMutex);
    return (int)s.mContexts.size();
}

} // namespace os
