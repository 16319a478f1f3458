-- demo_restart.lua: the second start of the engine, after the reset. Everything was built
-- anew; what the player keeps lives in the user folder.

-- The scene part of the demo (demo_scene.lua) runs before the quit.
dofile("demo_scene.lua")

function DemoAfterRestart()
    SetResetUserBit(0, false)
    SayAtFrame("boot: the engine started again after the reset")
    -- The saves outlive the reset (and the program): they are files in the user folder.
    local saves = {}
    local save = FileFindFirst("demo - *.save", FileGetUserDirectory())
    while save do
        table.insert(saves, save)
        save = FileFindNext("demo - *.save")
    end
    table.sort(saves)
    SayAtFrame(string.format("the user folder holds %d demo save(s): %s", table.getn(saves),
        table.concat(saves, ", ")))
    DemoScene()
    WaitFrames(2)
    SayAtFrame("quit: the demo ends")
    EngineQuit()
end
