-- demo_save.lua: runtime property sets hold the changing state of the game; a save game stores
-- them, with the name of the script that rebuilds the rest. Loading happens at the next frame:
-- the running scripts stop, the sets are read back, and the named script runs.

function DemoSave()
    -- The game logic's own runtime set, and one made by name.
    local logic = GameLogicGet()
    PropertyCreate(logic, "Coins", "int", 7)
    PropertyCreate(logic, "Chapter", "String", "garden")
    local state = SaveLoadGetRuntimeProperties("demo_state.prop")
    PropertyCreate(state, "Doors Opened", "int", 3)
    SayAtFrame(string.format("runtime properties: Coins = %d, Chapter = \"%s\", Doors Opened = %d",
        PropertyGet(logic, "Coins"), PropertyGet(logic, "Chapter"), PropertyGet(state, "Doors Opened")))

    -- After the load, demo_restore.lua runs instead of the script that is running now.
    ScriptManagerSetCurrentScriptName("demo_restore.lua")
    local name = SaveGameIncremental("demo", false)
    local size = UserFileSize(name)
    if size then
        SayAtFrame(string.format("saved \"%s\" (%d bytes) in the user folder", name, size))
    else
        SayAtFrame("the save \"" .. name .. "\" was not written")
        EngineQuit()
        return
    end

    -- Changed after the save: the load brings the saved values back.
    PropertySet(logic, "Coins", 99)
    PropertySet(state, "Doors Opened", 0)
    WaitFrames(2)
    SayAtFrame(string.format("loading \"%s\" (Coins is now %d)", name, PropertyGet(logic, "Coins")))
    LoadGame(name)
    -- The load stops this thread at the next frame.
    while true do
        Yield()
    end
end
