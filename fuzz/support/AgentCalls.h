#pragma once
// The input language of fuzz_agent_calls, shared with the seed maker. An input is a sequence of
// steps, each starting with an operation byte:
// - op % (functions + kFrameSlots) below the number of functions calls that function (in the
//   order of AgentCallNames); the slot kSelectableSlot past them writes a selectable key (below);
//   any other value runs one frame;
// - a call's next byte gives its argument count ((byte & 0x0F) % (kMaxArguments + 1)) and, with
//   bit 0x10, makes the call from a coroutine instead of the main state;
// - each argument is one byte, an index into the alphabet (byte % ArgCount).
// - a selectable-key step's next byte chooses the set (bit 0: Pick's runtime set, else the class
//   set "pick.prop") and the key ((byte >> 1) % SelectableKeyCount), the byte after it the value
//   (byte % SelectableValueCount).
// A step cut short by the end of the input is dropped.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fuzz {

inline constexpr int kFrameSlots = 8;
inline constexpr int kMaxArguments = 8;
inline constexpr uint8_t kFromCoroutine = 0x10;
inline constexpr int kSelectableSlot = kFrameSlots - 1;

// The selectable keys a step writes, and the values it writes into them.
enum SelectableKey : uint8_t { kKeyExtentsMin, kKeyExtentsMax, kKeySelectionColor, kSelectableKeyCount };
enum SelectableValue : uint8_t {
    kValueNaN,         // every component
    kValuePlusInf,
    kValueMinusInf,
    kValueHuge,        // 1e30
    kValueMinusHuge,
    kValueNegative,    // -2
    kValueInverted,    // 1 into a minimum, -1 into a maximum: a box with min above max
    kValueMixed,       // (NaN, 0, inf, -1e30)
    kValueZero,
    kValueOrdinary,    // the module defaults
    kSelectableValueCount
};

// The values a call's arguments are taken from.
enum AgentArg : uint8_t {
    kArgNil,
    kArgTrue,
    kArgFalse,
    kArgZero,
    kArgMinusOne,
    kArgTwoPointNine,
    kArgNaN,
    kArgPlusInf,
    kArgMinusInf,
    kArgHuge,          // 1e30
    kArgIntEdge,       // 2^31, one past the int range
    kArgEmptyText,
    kArgNameGuy,       // a live agent with Hat attached to it
    kArgNameGuyMixed,  // "gUY"
    kArgNameHat,
    kArgNameDoor,
    kArgNameScene,     // the scene's own agent, and the scene's name
    kArgNameGhost,     // an agent destroyed before the calls start
    kArgNameFresh,     // no agent at first: a name to create
    kArgNumberName,    // the number 42, also the name of a live agent
    kArgTableGuy,      // the agent table of Guy
    kArgTableHat,
    kArgTableGhost,    // the agent table of the destroyed Ghost
    kArgTablePlain,    // {}
    kArgTableCopied,   // a plain table holding Guy's "__ScriptObject" value
    kArgTableGhostCopied,
    kArgTableBogus,    // "__ScriptObject" set to a number
    kArgTableProxy,    // "__ScriptObject" set to a plain userdata
    kArgVectorTable,   // {x = 1, y = 2, z = 3}
    kArgVectorExtreme, // {x = NaN, y = 1e30, z = -inf}
    kArgVectorText,    // "1 2 3"
    kArgVectorTextShort,
    kArgClassActor,    // "actor.prop"
    kArgClassDoor,
    kArgKeyLabel,      // a key every class set holds
    kArgKeySpeed,
    kArgPropsGuy,      // the handle object of Guy's runtime set
    kArgLastResult,    // the first value the last call answered
    kArgSecondResult,
    kArgCallback,      // a function that reads its agent
    kArgHostileCallback, // a function that destroys, renames and creates agents
    kArgNameCam,       // the camera agent
    kArgNamePick,      // a selectable agent whose keys the input may spoil
    kArgTextLines,     // a text of line ends, tabs and runs of spaces
    kArgTextLong,      // 20 000 characters without a space: more glyphs than 16-bit indices reach
    kArgNameFont,      // a font that loads
    kArgNameFontMissing,
    kArgColorExtreme,  // {r = NaN, g = 1e30, b = -inf, a = -1}
    kArgTextureName,   // "wood.d3dtx", a texture the mesh names that never loads
    kArgImageName,     // "shot.png": a screenshot or an image to convert
    kArgClimbingPath,  // "..\\..\\up.png"
    kArgOutsidePath,   // an absolute path outside the allowed folders
    kArgCount
};

// The names of the functions the input calls: every function of areas Agents, Cameras,
// LightsShaders, Text, Rendering and PhotosTextures and AgentToActor, from the script function
// registry, sorted.
const std::vector<std::string>& AgentCallNames();

// Encoding for seeds: a call by name with its arguments, and a frame.
void PutAgentCall(std::vector<uint8_t>& out, const std::string& name, std::initializer_list<AgentArg> args,
                  bool fromCoroutine = false);
void PutFrame(std::vector<uint8_t>& out);
void PutSelectableValue(std::vector<uint8_t>& out, bool runtimeSet, SelectableKey key, SelectableValue value);

} // namespace fuzz
