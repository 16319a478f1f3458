-- _boot.lua: the engine runs this script in the first frame of every start, also after a reset.
-- User bit 0 of the reset code survives the reset and tells the two starts apart.
dofile("demo_lib.lua")

if GetResetUserBit(0) then
    dofile("demo_restart.lua")
    ThreadStart(DemoAfterRestart)
else
    SayAtFrame("boot: the demo game starts (boot script _boot.lua, from the game archive)")
    dofile("demo_threads.lua")
    dofile("demo_properties.lua")
    dofile("demo_save.lua")
    ThreadStart(function()
        DemoThreads()
        DemoProperties()
        DemoSave()
    end)
end
