-- demo_restore.lua: the script a demo save names. It runs in a fresh script state once the save
-- game's runtime property sets are back.
dofile("demo_lib.lua")

local logic = GameLogicGet()
local state = SaveLoadGetRuntimeProperties("demo_state.prop")
SayAtFrame(string.format("restored: Coins = %d, Chapter = \"%s\", Doors Opened = %d",
    PropertyGet(logic, "Coins"), PropertyGet(logic, "Chapter"), PropertyGet(state, "Doors Opened")))

ThreadStart(function()
    WaitFrames(2)
    -- The bit survives the reset; the next start of _boot.lua sees it.
    SetResetUserBit(0, true)
    SayAtFrame("restart: asking for a reset, which rebuilds the whole engine")
    ResetSystemHardware()
end)
