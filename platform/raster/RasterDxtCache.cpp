// Software rasteriser: decoded DXT levels, kept by texture id and level until the level's change
// counter moves, within the cache's budget; the least recently used level goes first, never one
// the draw in progress reads.
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

#include "platform/d3dx/D3DXDxt.h"
#include "platform/raster/RasterInternal.h"

namespace os::raster::detail {

struct DxtCache::Impl {
    struct Entry {
        uint64_t key = 0;
        uint64_t changes = 0;
        uint64_t draw = 0;  // the draw that last read it
        std::vector<uint8_t> bgra;
    };
    std::list<Entry> order;  // most recently used first
    std::unordered_map<uint64_t, std::list<Entry>::iterator> byKey;
    uint64_t bytes = 0;
    uint64_t draw = 1;

    void Drop(std::list<Entry>::iterator it)
    {
        bytes -= it->bgra.size();
        byKey.erase(it->key);
        order.erase(it);
    }
};

DxtCache::DxtCache() : mImpl(new Impl) {}
DxtCache::~DxtCache() { delete mImpl; }

uint64_t DxtCache::Bytes() const { return mImpl->bytes; }

void DxtCache::EndDraw() { ++mImpl->draw; }

const uint8_t* DxtCache::Get(uint32_t textureId, uint32_t level, const os::d3d::TextureView& view)
{
    Impl& c = *mImpl;
    const os::d3d::TextureLevelView& l = view.levels[level];
    const uint64_t key = ((uint64_t)textureId << 8) | level;
    const auto found = c.byKey.find(key);
    if (found != c.byKey.end()) {
        auto it = found->second;
        if (it->changes == l.changes) {
            it->draw = c.draw;
            c.order.splice(c.order.begin(), c.order, it);
            return it->bgra.data();
        }
        c.Drop(it);
    }
    const uint64_t need = (uint64_t)l.width * l.height * 4;
    if (need > kDxtCacheBytes)
        return nullptr;
    // Room from the least recently used end, past what this draw reads.
    for (auto it = c.order.end(); c.bytes + need > kDxtCacheBytes && it != c.order.begin();) {
        --it;
        if (it->draw == c.draw)
            continue;
        auto victim = it++;
        c.Drop(victim);
    }
    if (c.bytes + need > kDxtCacheBytes)
        return nullptr;
    Impl::Entry entry;
    entry.key = key;
    entry.changes = l.changes;
    entry.draw = c.draw;
    entry.bgra.resize(need);
    os::d3dx::DecodeDxt(view.format, l.bits, l.pitch, l.width, l.height, entry.bgra.data(), (uint64_t)l.width * 4);
    c.bytes += need;
    c.order.push_front(std::move(entry));
    c.byKey[key] = c.order.begin();
    return c.order.front().bgra.data();
}

} // namespace os::raster::detail
