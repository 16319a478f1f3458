/*
 * Encodes the steps of a fuzz input as bytes, so that seeds can be written by function name. The
 * sorted name list is the shared key: a name's position in it is the operation byte, and values
 * from the list's size upward stand for the steps that are not calls. Each Put function appends
 * one whole step to the caller's buffer.
 */
#include "AgentCalls.h"

#include <algorithm>
#include <cstdlib>

#include "script/ScriptFunctionList.h"

namespace fuzz {

namespace {

void AddNames(std::vector<std::string>& names, ScriptArea area, const char* only)
{
    for (const ScriptFunctionNode* node = ScriptFunctionList::Get(area).GetFirst(); node; node = node->mpNext)
        if (!only || std::string(node->mpName) == only)
            names.emplace_back(node->mpName);
}

} // namespace

const std::vector<std::string>& AgentCallNames()
{
    static const std::vector<std::string> sNames = [] {
        std::vector<std::string> names;
        AddNames(names, ScriptArea::Agents, nullptr);
        AddNames(names, ScriptArea::ActorAgentMaps, "AgentToActor");
        AddNames(names, ScriptArea::Cameras, nullptr);
        AddNames(names, ScriptArea::LightsShaders, nullptr);
        AddNames(names, ScriptArea::Text, nullptr);
        AddNames(names, ScriptArea::Rendering, nullptr);
        AddNames(names, ScriptArea::PhotosTextures, nullptr);
        // Registration order follows the link order: sorted, an input means the same calls in
        // every build.
        std::sort(names.begin(), names.end());
        return names;
    }();
    return sNames;
}

void PutAgentCall(std::vector<uint8_t>& out, const std::string& name, std::initializer_list<AgentArg> args,
                  bool fromCoroutine)
{
    const std::vector<std::string>& names = AgentCallNames();
    const auto it = std::find(names.begin(), names.end(), name);
    // An unknown name or more than eight arguments ends the process before any byte is appended.
    if (it == names.end() || args.size() > size_t(kMaxArguments))
        std::abort();
    out.push_back(uint8_t(it - names.begin()));
    // Two arguments from a coroutine give 2 | 0x10 = 0x12.
    out.push_back(uint8_t(args.size() | (fromCoroutine ? kFromCoroutine : 0)));
    for (AgentArg arg : args)
        out.push_back(arg);
}

// The list's size is slot 0 past the functions, not kSelectableSlot (7), so it decodes as a frame.
void PutFrame(std::vector<uint8_t>& out) { out.push_back(uint8_t(AgentCallNames().size())); }

void PutSelectableValue(std::vector<uint8_t>& out, bool runtimeSet, SelectableKey key, SelectableValue value)
{
    out.push_back(uint8_t(AgentCallNames().size() + kSelectableSlot));
    // Key 2 in the runtime set gives 1 | (2 << 1) = 5.
    out.push_back(uint8_t((runtimeSet ? 1 : 0) | (uint8_t(key) << 1)));
    out.push_back(value);
}

} // namespace fuzz
