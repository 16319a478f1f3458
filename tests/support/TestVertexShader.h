/*
 * A shader whose variants a test fills in by hand. SetSource only stores the text and vertex
 * elements of a variant, and nothing is assembled until Create goes through the variants that have
 * a text. Create may be called again, since it lets go of the earlier shader of a variant before
 * making the new one.
 */
#pragma once
// A vertex-shader object for tests: each variant given a program text and a declaration is
// assembled and created by Create; SetConstants writes nothing.
#include <cstring>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3dx/D3DXShader.h"
#include "render/device/RenderSettings.h"
#include "render/effects/D3DShader.h"

namespace test {

class TestVertexShader : public D3DShader {
public:
    explicit TestVertexShader(const Symbol& name) { mName = name; }

    void SetSource(int variant, const char* text, std::vector<os::d3d::D3DVERTEXELEMENT9> elements)
    {
        // Only the pointer is kept, so the text must live until the last Create; the elements are
        // taken over by value.
        mTexts[variant] = text;
        mElements[variant] = std::move(elements);
        // The count reaches one past the highest variant given: setting only variant 2 makes it 3,
        // with 0 and 1 left without a text.
        if (variant + 1 > mVariantCount)
            mVariantCount = variant + 1;
    }

    bool Create() override
    {
        ++mCreates;
        bool made = false;
        for (int v = 0; v < kVariantCount; ++v) {
            if (!mTexts[v])
                continue;
            CreateDeclaration(v, mElements[v].data());
            os::d3dx::ID3DXBuffer* code = nullptr;
            os::d3dx::ID3DXBuffer* errors = nullptr;
            os::d3dx::D3DXAssembleShader(mTexts[v], (os::d3d::UINT)std::strlen(mTexts[v]), nullptr, nullptr, 0,
                                         &code, &errors);
            if (mVariants[v].mpVertexShader)
                mVariants[v].mpVertexShader->Release();
            // Cleared first, so the variant holds no released shader when assembly gives no code
            // or there is no device.
            mVariants[v].mpVertexShader = nullptr;
            if (code && RenderSettings::Get().mpDevice)
                RenderSettings::Get().mpDevice->CreateVertexShader((const os::d3d::DWORD*)code->GetBufferPointer(),
                                                                   &mVariants[v].mpVertexShader);
            made = mVariants[v].mpVertexShader != nullptr;
            if (code)
                code->Release();
            if (errors)
                errors->Release();
        }
        return made;
    }
    void SetConstants(const ObjectShaderParams*, ShaderParams*, int, bool) override {}

    // Counts the calls of Create, so a test can tell whether the shader was made again.
    int mCreates = 0;

private:
    const char* mTexts[kVariantCount] = {};
    std::vector<os::d3d::D3DVERTEXELEMENT9> mElements[kVariantCount];
};

} // namespace test
