#pragma once
// What the text tests share: a font file written by the engine's font writer (one or two pages
// from the texture code, glyph cells side by side in one row), the measures a test computes from
// its glyph table with the layout's own float formulas, and a fixture with a device, a scene
// whose camera looks along +z, a 800 x 450 game window and agents that take the text module.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/PlaybackController.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "propset/PropertySet.h"
#include "propset/RuntimeProperties.h"
#include "render/device/Font.h"
#include "render/device/RenderLines.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5PixelShader.h"
#include "render/objects/RenderObject_Text.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "scene/SceneSubsystem.h"
#include "support/HeadlessDevice.h"
#include "support/PickingScene.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace test {

// Pages are 128 x 16 texels but record 97 x 13 as their size: the layout measures with the
// recorded size.
constexpr uint32_t kTextPageWidth = 128;
constexpr uint32_t kTextPageHeight = 16;
constexpr uint32_t kTextStoredWidth = 97;
constexpr uint32_t kTextStoredHeight = 13;
constexpr float kTextFontHeight = 14.5f;
constexpr int kTextModule = 8;  // "module_text.prop" in the module order

// Glyph c: on page (c % pages), cell (c % 16) of the row, 3 + (c % 16) % 5 texels wide, full height.
inline Font::GlyphInfo TextGlyph(int c, int pages = 1)
{
    Font::GlyphInfo g;
    g.mTexturePage = c % pages;
    const float left = (float)(c % 16) * 8.0f / (float)kTextPageWidth;
    g.mGlyph = TRect<float>(left, left + (float)(3 + (c % 16) % 5) / (float)kTextPageWidth, 0.0f, 1.0f);
    return g;
}

// The layout's measures of the glyph table above.
inline float TextAdvance(uint8_t c)
{
    const Font::GlyphInfo g = TextGlyph(c);
    return (g.mGlyph.right - g.mGlyph.left) * (float)kTextStoredWidth;
}
inline float TextGlyphHeight(uint8_t c)
{
    const Font::GlyphInfo g = TextGlyph(c);
    return (g.mGlyph.bottom - g.mGlyph.top) * (float)kTextStoredHeight;
}

// Writes a font of 256 glyphs; its pages are opaque white inside the glyph cells and transparent
// elsewhere, and record 97 x 13 as their size unless they keep their own.
inline bool WriteTextFont(TempFileSystem& fs, const char* name, bool filtered = false, int pages = 1,
                          bool ownSize = false)
{
    Font font;
    font.mName = name;
    font.mbFiltered = filtered;
    font.mHeight = kTextFontHeight;
    for (int c = 0; c < 256; ++c)
        font.mGlyphInfo.Add(TextGlyph(c, pages));
    font.mTexturePages.Reallocate(pages);
    for (int p = 0; p < pages; ++p) {
        K5Texture* page = font.mTexturePages.AddDefaultElement();
        if (!page || !page->Create(kTextPageWidth, kTextPageHeight, true, false))
            return false;
        int32_t pitch = 0;
        auto* bits = static_cast<uint8_t*>(page->LockRect(&pitch, 0));
        if (!bits)
            return false;
        for (uint32_t y = 0; y < kTextPageHeight; ++y) {
            for (uint32_t x = 0; x < kTextPageWidth; ++x) {
                const uint32_t cell = x % 8;
                const uint8_t v = cell < 3 + (x / 8) % 5 ? 0xFF : 0x00;
                uint8_t* texel = bits + (size_t)y * pitch + (size_t)x * 4;
                texel[0] = texel[1] = texel[2] = 0xFF;
                texel[3] = v;
            }
        }
        page->UnlockRect(0);
        if (!ownSize) {
            page->mWidth = kTextStoredWidth;
            page->mHeight = kTextStoredHeight;
        }
    }
    MetaStream s;
    if (!s.Open(fs.EnginePath(name), eMetaStream_Write, 0))
        return false;
    const bool written =
        Meta::PerformOperation(&font, GetMetaClassDescription<Font>(), nullptr, eMetaOpSerialize, &s) == eMetaOp_Succeed;
    return s.Close() && written;
}

class TextFixture : public ScriptObjectTest {
protected:
    TextFixture()
    {
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            *out = Rect(0, 800, 0, 450);
            return true;
        };
        EnsureNodePool();
        D3DShader::CreateAll();
        K5PixelShader::CreateAll();
        ForgetDefaultPixelShader();
        WriteTextFont(mFs, "sans.font");
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
        RenderObject_Text::AddModuleKeys(*PropertySet::FromHandle(ModuleSet()));
        mpScene = std::make_unique<PickingScene>("Harbor");
        mpScene->Get().Activate();
    }
    ~TextFixture() override
    {
        mAgents.clear();
        mpScene->Get().Deactivate();
        mpScene.reset();
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
        PlaybackController::FreeUnreferenced();
        RenderObject_Text::sbRenderEmptyChars = false;
        ForgetDefaultPixelShader();
        K5PixelShader::ClearAll();
        D3DShader::ClearAll();
        GetSceneServices() = SceneServices();
    }

    static Handle<PropertySet>& ModuleSet() { return GetAgentModuleProps(kTextModule); }
    static PropertySet* Runtime(Agent* agent) { return PropertySet::FromHandle(agent->mhProps); }
    static RenderObject_Text* TextOf(Agent* agent) { return agent->mpNode->GetObjData<RenderObject_Text>(Symbol(), false); }
    template <class T>
    static void SetKey(Agent* agent, const char* key, const T& value)
    {
        Runtime(agent)->SetKeyValue<T>(Symbol(key), value);
        PropertySet::ProcessPendingChanges();
    }

    // An agent of the scene, 10 units ahead of the camera, whose runtime set inherits the text
    // module, with the font set and the text given, taken through the text step of the chain.
    Agent* MakeAgent(const char* name, const char* text = "", const char* font = "sans.font")
    {
        mAgents.push_back(std::make_unique<ScopedAgent>(name, &mpScene->Get()));
        Agent* agent = mAgents.back()->Get();
        agent->mhProps = GetOrCreateRuntimePropertySet(String(name) + "_runtime.prop");
        Runtime(agent)->AddParent(ModuleSet(), false);
        if (font)
            Runtime(agent)->SetKeyValue<Handle<Font>>(Symbol("Text Font"), Handle<Font>(String(font)));
        Runtime(agent)->SetKeyValue<String>(Symbol("Text String"), String(text));
        agent->mpNode->SetLocalPosition(Vector3(0.0f, 0.0f, 10.0f));
        RenderObject_Text::SetupAgent(mAgents.back()->GetPtr(), ModuleSet());
        return agent;
    }

    HeadlessDevice mDevice;
    std::unique_ptr<PickingScene> mpScene;
    std::vector<std::unique_ptr<ScopedAgent>> mAgents;
};

} // namespace test
