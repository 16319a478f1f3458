#pragma once
// 3D-device stand-in: textures, surfaces, vertex and index buffers, vertex declarations and
// shaders. Textures, surfaces and buffers hold their bytes; Lock gives a pointer with the
// format's pitch (DXT: one row of 4x4 blocks). A texture level's surface aliases the level's
// memory and holds a reference on its texture.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d/D3DObject.h"

namespace os::d3d {

class IDirect3DTexture9;

class IDirect3DSurface9 : public Object {
public:
    // A surface of its own memory (offscreen, render target, depth-stencil, back buffer).
    static IDirect3DSurface9* Make(uint32_t width, uint32_t height, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    // A view of a texture level; takes a reference on the texture.
    static IDirect3DSurface9* MakeLevel(IDirect3DTexture9* container, uint32_t level);

    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
    // The whole surface, or a rectangle inside it (block formats: on block edges).
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();

    // The stand-in's own view of the bytes (the device copies, clears and presents through it).
    uint32_t Width() const { return mWidth; }
    uint32_t Height() const { return mHeight; }
    D3DFORMAT Format() const { return mFormat; }
    DWORD Usage() const { return mUsage; }
    uint64_t Pitch() const;
    uint8_t* Bits() { return mMemory->Data(); }
    // The bytes without allocating them (a whole-surface clear keeps them one repeated texel).
    Memory& Storage() { return *mMemory; }
    size_t ByteSize() const { return mMemory->Size(); }
    IDirect3DTexture9* Container() const { return mContainer; }
    std::string Describe() const override;

private:
    IDirect3DSurface9(uint32_t width, uint32_t height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                      std::shared_ptr<Memory> memory, uint64_t bytes, IDirect3DTexture9* container);
    ~IDirect3DSurface9() override;

    uint32_t mWidth, mHeight;
    D3DFORMAT mFormat;
    DWORD mUsage;
    std::shared_ptr<Memory> mMemory;
    IDirect3DTexture9* mContainer;
    bool mbLocked = false;
};

// The base of what SetTexture binds.
class IDirect3DBaseTexture9 : public Object {
public:
    virtual DWORD GetLevelCount() const = 0;

protected:
    using Object::Object;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    // Null when the sides, levels or format cannot be had (levels 0: the full chain).
    static IDirect3DTexture9* Make(uint32_t width, uint32_t height, uint32_t levels, D3DFORMAT format, DWORD usage,
                                   D3DPOOL pool);

    DWORD GetLevelCount() const override { return (DWORD)mLevels.size(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);

    D3DFORMAT Format() const { return mFormat; }
    DWORD Usage() const { return mUsage; }
    std::shared_ptr<Memory> LevelMemory(uint32_t level) const { return mLevels[level].memory; }
    uint32_t LevelWidth(uint32_t level) const { return mLevels[level].width; }
    uint32_t LevelHeight(uint32_t level) const { return mLevels[level].height; }
    std::string Describe() const override;

private:
    struct Level {
        uint32_t width = 0, height = 0;
        std::shared_ptr<Memory> memory;
        bool locked = false;
    };
    IDirect3DTexture9(D3DFORMAT format, DWORD usage, D3DPOOL pool, uint64_t bytes);
    ~IDirect3DTexture9() override;

    D3DFORMAT mFormat;
    DWORD mUsage;
    std::vector<Level> mLevels;
};

// What vertex and index buffers share: their bytes, usage and lock. A buffer is locked once at
// a time, inside its bytes.
class Buffer : public Object {
public:
    // Offset and size 0: the whole buffer.
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    const uint8_t* Bytes() const { return mMemory.Data(); }
    size_t Size() const { return mMemory.Size(); }
    DWORD Usage() const { return mUsage; }
    std::string Describe() const override;

protected:
    Buffer(ObjectKind kind, UINT length, DWORD usage, D3DPOOL pool);
    // A length of 0 or one beyond the memory budget makes no buffer.
    static bool CanMake(UINT length);

private:
    Memory mMemory;
    DWORD mUsage;
    bool mbLocked = false;
};

class IDirect3DVertexBuffer9 : public Buffer {
public:
    static IDirect3DVertexBuffer9* Make(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) const;

private:
    IDirect3DVertexBuffer9(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    DWORD mFVF;
};

class IDirect3DIndexBuffer9 : public Buffer {
public:
    // INDEX16 and INDEX32 only.
    static IDirect3DIndexBuffer9* Make(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) const;
    D3DFORMAT Format() const { return mFormat; }

private:
    IDirect3DIndexBuffer9(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    D3DFORMAT mFormat;
};

class IDirect3DVertexDeclaration9 : public Object {
public:
    // The elements up to and including the end marker; null when the list is not valid.
    static IDirect3DVertexDeclaration9* Make(const D3DVERTEXELEMENT9* elements);
    // With null `elements` answers the count (end marker included) only.
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) const;
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return mElements; }

private:
    explicit IDirect3DVertexDeclaration9(std::vector<D3DVERTEXELEMENT9> elements);
    std::vector<D3DVERTEXELEMENT9> mElements;
};

// Shaders are made from the program handle the shader compiler gives; a CPU evaluator of a
// rasterising draw sink finds the program through it.

// Finds the program handle a compiled code names, of the vertex or pixel kind; null when the
// words name none. The shader compiler installs it.
using ProgramResolver = const void* (*)(const DWORD* function, bool pixel);
void SetProgramResolver(ProgramResolver resolver);
const void* ResolveProgram(const DWORD* function, bool pixel);

class IDirect3DVertexShader9 : public Object {
public:
    explicit IDirect3DVertexShader9(const void* program) : Object(ObjectKind::VertexShader, D3DPOOL_DEFAULT, 0), mProgram(program) {}
    const void* GetProgram() const { return mProgram; }

private:
    const void* mProgram;
};

class IDirect3DPixelShader9 : public Object {
public:
    explicit IDirect3DPixelShader9(const void* program) : Object(ObjectKind::PixelShader, D3DPOOL_DEFAULT, 0), mProgram(program) {}
    const void* GetProgram() const { return mProgram; }

private:
    const void* mProgram;
};

} // namespace os::d3d
