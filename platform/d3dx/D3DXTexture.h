#pragma once
// Image library stand-in: the texture functions, on the device stand-in's textures and surfaces.
// Names, argument orders, constants and result codes are the library's published ones. Files
// are DDS (D3DXDds.h) or BMP, TGA, PNG and JPG (D3DXImageFiles.h), recognised by content.
// Every function takes hostile file bytes: a bad file answers a failure code and creates nothing.
#include <cstdint>
#include <string>

#include "platform/d3d/D3DResources.h"
#include "platform/d3d/D3DTypes.h"
#include "platform/d3dx/D3DXBuffer.h"
#include "platform/d3dx/D3DXFilter.h"
#include "platform/d3dx/D3DXImageFiles.h"

namespace os::d3d {
class IDirect3DDevice9;
}

namespace os::d3dx {

using os::d3d::D3DCOLOR;
using os::d3d::D3DFORMAT;
using os::d3d::D3DPOOL;
using os::d3d::DWORD;
using os::d3d::HRESULT;
using os::d3d::RECT;
using os::d3d::UINT;

// Format "as in the file" (D3DFMT_UNKNOWN means the same to the functions below).
constexpr D3DFORMAT D3DFMT_FROM_FILE = (D3DFORMAT)0xFFFFFFFDu;
// Sides beyond this are refused everywhere.
constexpr UINT kMaxTextureSide = 16384;

struct D3DXIMAGE_INFO {
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 0;
    UINT MipLevels = 0;
    D3DFORMAT Format = os::d3d::D3DFMT_UNKNOWN;
    os::d3d::D3DRESOURCETYPE ResourceType = os::d3d::D3DRTYPE_TEXTURE;
    D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_BMP;
};

struct PALETTEENTRY {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

// The format a texture of `format` gets on the machine: the format itself when offered, else
// the nearest offered one (R8G8B8 and X8B8G8R8 -> X8R8G8B8, A8B8G8R8 and other formats with
// alpha -> A8R8G8B8, other colour formats -> X8R8G8B8); UNKNOWN gives A8R8G8B8. D3DFMT_UNKNOWN
// when nothing fits (a bump format the machine does not offer).
D3DFORMAT ChooseTextureFormat(D3DFORMAT format);

// Levels 0 or D3DX_DEFAULT: the full chain; more than the full chain: the full chain. Sides of
// 0 or above 16384 are refused.
HRESULT D3DXCreateTexture(os::d3d::IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, os::d3d::IDirect3DTexture9** texture);

// Sides D3DX_DEFAULT (or 0): the image's rounded up to powers of two; D3DX_DEFAULT_NONPOW2 or
// D3DX_FROM_FILE: the image's own. Levels D3DX_FROM_FILE: the file's. Format UNKNOWN: the
// image's. Level 0 is scaled with `filter` (default TRIANGLE); levels the file does not hold
// at their size are made with `mipFilter` (default BOX). A non-zero colour key makes matching
// texels transparent black.
HRESULT D3DXCreateTextureFromFileInMemoryEx(os::d3d::IDirect3DDevice9* device, const void* data, UINT dataSize,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* sourceInfo, PALETTEENTRY* palette,
                                            os::d3d::IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileExA(os::d3d::IDirect3DDevice9* device, const char* sourceFile, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* sourceInfo,
                                     PALETTEENTRY* palette, os::d3d::IDirect3DTexture9** texture);

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT dataSize, D3DXIMAGE_INFO* sourceInfo);
// An extension of the stand-in: the same answer for a DDS file of `dataSize` bytes from its
// first `headSize` bytes (at least its header), and the offset of its first level's bytes, which
// follow one another in level order. A reader that has only the head in memory can then take
// the levels from the file straight into a texture's memory. Other files are described only
// from all their bytes (D3DERR_INVALIDCALL here).
HRESULT D3DXGetImageInfoFromFileHead(const void* head, UINT headSize, UINT dataSize, D3DXIMAGE_INFO* sourceInfo,
                                     UINT* levelsOffset);
// Why the last image file this thread read was refused when the picture it decodes to is beyond
// the image-file limit (kImageFileMaxTexels); empty after any other answer. Callers name the file.
const std::string& D3DXGetLastImageRefusal();

// Loads level 0 of a file into the surface (or a rectangle of it), scaled with `filter`.
HRESULT D3DXLoadSurfaceFromFileInMemory(os::d3d::IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                        const RECT* destRect, const void* data, UINT dataSize, const RECT* sourceRect,
                                        DWORD filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* sourceInfo);
// Copies a surface (or a rectangle of it) into another, converting and scaling with `filter`.
// A rectangle outside its surface is refused. The bump formats copy only into their own format
// at the same size.
HRESULT D3DXLoadSurfaceFromSurface(os::d3d::IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                   const RECT* destRect, os::d3d::IDirect3DSurface9* sourceSurface,
                                   const PALETTEENTRY* sourcePalette, const RECT* sourceRect, DWORD filter,
                                   D3DCOLOR colorKey);

// Remakes every level below `sourceLevel` (D3DX_DEFAULT: 0) from the one above it (filter
// default: BOX).
HRESULT D3DXFilterTexture(os::d3d::IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette, UINT sourceLevel,
                          DWORD filter);

// DDS keeps the format and every level; BMP, PNG, JPG and TGA take level 0 as colours.
HRESULT D3DXSaveTextureToFileInMemory(LPD3DXBUFFER* destBuffer, D3DXIMAGE_FILEFORMAT destFormat,
                                      os::d3d::IDirect3DBaseTexture9* sourceTexture,
                                      const PALETTEENTRY* sourcePalette);
// Surfaces of the swap chain are saved without alpha (what is shown has none).
HRESULT D3DXSaveSurfaceToFileInMemory(LPD3DXBUFFER* destBuffer, D3DXIMAGE_FILEFORMAT destFormat,
                                      os::d3d::IDirect3DSurface9* sourceSurface, const PALETTEENTRY* sourcePalette,
                                      const RECT* sourceRect);
// The same, written to a file by its full path.
HRESULT D3DXSaveTextureToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat,
                               os::d3d::IDirect3DBaseTexture9* sourceTexture, const PALETTEENTRY* sourcePalette);
HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat,
                               os::d3d::IDirect3DSurface9* sourceSurface, const PALETTEENTRY* sourcePalette,
                               const RECT* sourceRect);

} // namespace os::d3dx
