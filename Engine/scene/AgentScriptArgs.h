#pragma once
// The conventions every agent script function follows, written once:
// - arguments are read by position; an optional one only when the call has that many
//   (AgentArgs::Has);
// - the stack is emptied before the function acts (AgentArgs::Clear), so results are the only
//   values left and the function returns their count;
// - an agent argument is read by ScriptGetAgent (AgentArgs::GetAgent) and held by a counted
//   reference for the length of the call;
// - an agent result is its agent table; when the agent has no script object nothing is pushed
//   (AgentArgs::PushAgent);
// - truth values: only nil, false and a missing argument are false (0 and "" are true);
// - numbers: a value that is neither a number nor a string holding one reads 0, truncated toward
//   zero where an int is needed;
// - misuse a function reports is one console line on "ScriptError" (AgentArgs::ErrorLine); no
//   agent function raises a script error.
#include "core/console/ConsoleBase.h"
#include "core/container/Ptr.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "script/LuaApi.h"

class Agent;

namespace AgentArgs {

// The number of arguments the call was given.
int Count(lua_State* L);
// Whether the call reaches position index (an optional argument is read only then).
bool Has(lua_State* L, int index);
// Empties the stack.
void Clear(lua_State* L);

// The agent the argument stands for (see ScriptGetAgent): a string or number names it in any
// case, an agent table or an agent's handle object gives it; a handle object of another type
// logs the wrong-type line; nil gives none silently; a missing argument or a plain table is
// reported by the script-object reader. Null when there is none.
Ptr<Agent> GetAgent(lua_State* L, int index);

// Whether the argument is a string or a number, that is, has a text.
bool HasText(lua_State* L, int index);
// The text of a string or number argument; the empty text for anything else.
String Text(lua_State* L, int index);
// Only nil, false and a missing argument are false.
bool Truth(lua_State* L, int index);
// A number or a string holding one; anything else reads 0.
float Number(lua_State* L, int index);
// Number truncated toward zero and held within the int range; NaN reads 0.
int Int(lua_State* L, int index);
// A Vector3 given as a table or in the vector text form; false (out untouched) otherwise, with
// the reader's line.
bool GetVector3(lua_State* L, int index, Vector3& out);

// Pushes the agent's table and answers the number of values pushed: 0 without an agent or
// without a script object for it.
int PushAgent(lua_State* L, Agent* agent);
// Pushes the agent's table, or nil when there is none; answers 1.
int PushAgentOrNil(lua_State* L, Agent* agent);
// Pushes the vector as a script vector and answers 1.
int PushVector3(lua_State* L, const Vector3& value);

// A console line on the "ScriptError" channel; the caller writes the pieces, line end included
// when the line has one.
ConsoleBase& ErrorLine();

} // namespace AgentArgs
