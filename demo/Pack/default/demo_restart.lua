-- demo_restart.lua: the second start of the engine, after the reset. Everything was built
-- anew; what the player keeps lives in the user folder.

function DemoAfterRestart()
    SetResetUserBit(0, false)
    Say("boot: the engine started again after the reset")
    local save = FileFindFirst("demo - *.save", FileGetUserDirectory())
    if save then
        Say("the user folder still holds \"" .. save .. "\"")
    end
    WaitFrames(2)
    SayAtFrame("quit: the demo ends")
    EngineQuit()
end
