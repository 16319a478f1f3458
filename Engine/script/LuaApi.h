#pragma once
// The script library's C interface for engine code: the packaged Lua 5.1, used through the
// 5.0-behaviour layer of Lua50Compat.h.
#include <lua.hpp>
