// The text script functions. Most write or read the text keys of the agent's runtime set, so the
// change reaches the text object through its key callbacks and stays in the agent's properties;
// the others query or drive the text object itself (pages, sizes, lines, controller), found under
// the empty name on the agent's node. None reports anything of its own: without an agent, key or
// text object a getter answers nil, false or 0 and a setter does nothing.
#include <cmath>

#include "anim/PlaybackController.h"
#include "core/math/Color.h"
#include "propset/PropertySet.h"
#include "render/objects/RenderObject_Text.h"
#include "resources/cache/HandleDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Node.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"

namespace {

RenderObject_Text* TextOf(Agent* agent)
{
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<RenderObject_Text>(Symbol(), false) : nullptr;
}

// Stores the value under the key of the agent's own set (made there when only a parent has it).
template <class T>
void SetTextKey(Agent* agent, const char* key, const T& value)
{
    PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    if (!props)
        return;
    if (PropertySet::KeyInfo* info = props->GetKeyInfo(Symbol(key), true, false))
        info->SetValue(&value, GetMetaClassDescription<T>());
}

// The key's value, parents searched; null without agent or key.
template <class T>
const T* GetTextKey(Agent* agent, const char* key)
{
    PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    return props ? props->GetKeyValuePtr<T>(Symbol(key), true) : nullptr;
}

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

// A number key from argument 2.
int SetNumberKey(lua_State* L, const char* key)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const float value = AgentArgs::Number(L, 2);
    AgentArgs::Clear(L);
    SetTextKey<float>(agent.Get(), key, value);
    return 0;
}

// A colour key from the colour table of argument 2.
int SetColorKey(lua_State* L, const char* key)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Color color = ScriptManager::GetColorArgument(L, 2);
    AgentArgs::Clear(L);
    SetTextKey<Color>(agent.Get(), key, color);
    return 0;
}

// The text of argument 2 when the call has one; the empty text otherwise.
String OptionalText(lua_State* L) { return AgentArgs::Has(L, 2) ? AgentArgs::Text(L, 2) : String(); }

} // namespace

QV_SCRIPT_FUNCTION(Text, TextRenderEmptyChars)
{
    RenderObject_Text::sbRenderEmptyChars = AgentArgs::Truth(L, 1);
    AgentArgs::Clear(L);
    return 0;
}

QV_SCRIPT_FUNCTION(Text, TextGet)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    const String* text = GetTextKey<String>(agent.Get(), "Text String");
    if (text)
        PushText(L, *text);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Text, TextSet)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const String text = OptionalText(L);
    AgentArgs::Clear(L);
    SetTextKey<String>(agent.Get(), "Text String", text);
    return 0;
}

QV_SCRIPT_FUNCTION(Text, TextEnableBackground)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const bool on = AgentArgs::Truth(L, 2);
    AgentArgs::Clear(L);
    SetTextKey<bool>(agent.Get(), "Text Background", on);
    return 0;
}

QV_SCRIPT_FUNCTION(Text, TextGetBackgroundColor)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (const Color* color = GetTextKey<Color>(agent.Get(), "Text Background Color"))
        ScriptManager::PushColor(L, *color);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Text, TextSetBackgroundColor) { return SetColorKey(L, "Text Background Color"); }

QV_SCRIPT_FUNCTION(Text, TextSetColor) { return SetColorKey(L, "Text Color"); }

QV_SCRIPT_FUNCTION(Text, TextSetFont)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Handle<Font> font = ScriptManager::GetHandleParameter<Font>(L, 2);
    AgentArgs::Clear(L);
    // Only a font that loads replaces the one set.
    if (agent && !font.IsEmpty() && font.GetHandleObjectPointer())
        SetTextKey<Handle<Font>>(agent.Get(), "Text Font", font);
    return 0;
}

QV_SCRIPT_FUNCTION(Text, TextSetKerning) { return SetNumberKey(L, "Text Kerning"); }

QV_SCRIPT_FUNCTION(Text, TextGetMinWidth)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (const float* width = GetTextKey<float>(agent.Get(), "Text Min Width"))
        lua_pushnumber(L, *width);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Text, TextSetMinWidth) { return SetNumberKey(L, "Text Min Width"); }

QV_SCRIPT_FUNCTION(Text, TextSetScale) { return SetNumberKey(L, "Text Scale"); }

QV_SCRIPT_FUNCTION(Text, TextSetWidth) { return SetNumberKey(L, "Text Width"); }

QV_SCRIPT_FUNCTION(Text, TextGetNumPages)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (RenderObject_Text* text = TextOf(agent.Get()))
        lua_pushnumber(L, text->GetNumPages());
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Text, TextGetCurPage)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (RenderObject_Text* text = TextOf(agent.Get()))
        lua_pushnumber(L, text->GetCurPage());
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Text, TextSetCurPage)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const int page = AgentArgs::Int(L, 2);
    AgentArgs::Clear(L);
    if (RenderObject_Text* text = TextOf(agent.Get()))
        text->SetCurPage(page);
    return 0;
}

QV_SCRIPT_FUNCTION(Text, TextAdvancePage)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    bool advanced = false;
    if (RenderObject_Text* text = TextOf(agent.Get())) {
        text->SetCurPage(text->GetCurPageFromController());
        advanced = text->AdvanceControllerToPageEnd();
    }
    lua_pushboolean(L, advanced);
    return 1;
}

QV_SCRIPT_FUNCTION(Text, TextGetHeight)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const String measured = OptionalText(L);
    AgentArgs::Clear(L);
    float height = 0.0f;
    if (RenderObject_Text* text = TextOf(agent.Get()))
        height = measured.empty() ? text->GetTextHeight() : text->GetTextHeightOf(measured);
    lua_pushnumber(L, std::fabs(height));
    return 1;
}

QV_SCRIPT_FUNCTION(Text, TextGetWidth)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const String measured = OptionalText(L);
    AgentArgs::Clear(L);
    float width = 0.0f;
    if (RenderObject_Text* text = TextOf(agent.Get()))
        width = measured.empty() ? text->GetLineWidth(0) : text->GetLineWidthOf(measured);
    lua_pushnumber(L, std::fabs(width));
    return 1;
}

QV_SCRIPT_FUNCTION(Text, TextCreatePlaybackController)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    RenderObject_Text* text = TextOf(agent.Get());
    // Without a pool cell there is no controller to give.
    PlaybackController* controller = text ? new PlaybackController() : nullptr;
    if (!controller) {
        lua_pushnil(L);
        return 1;
    }
    controller->SetLength(0.0f);
    controller->SetName(String("ScriptTextPBC_") + agent->mName);
    text->SetPlaybackController(Ptr<PlaybackController>(controller));
    ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
    return 1;
}

QV_SCRIPT_FUNCTION(Text, TextGetNumLines)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    RenderObject_Text* text = TextOf(agent.Get());
    lua_pushnumber(L, text ? text->GetNumLines() : 0);
    return 1;
}

QV_SCRIPT_FUNCTION(Text, TextGetLineHeight)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    RenderObject_Text* text = TextOf(agent.Get());
    lua_pushnumber(L, text ? text->GetLineHeight() : 0.0f);
    return 1;
}
