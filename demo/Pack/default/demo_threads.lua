-- demo_threads.lua: script threads are coroutines that the engine resumes once per frame. A
-- thread that sleeps for a time wakes when that much game time has passed; one that sleeps
-- without a time wakes when another thread wakes it.

function DemoThreads()
    local sleeper = ThreadStart(function()
        SayAtFrame("thread \"sleeper\" goes to sleep until someone wakes it")
        ThreadSleep(GetCurrentThread())
        Yield()
        SayAtFrame("thread \"sleeper\" was woken and ends")
    end)
    local ticker = ThreadStart(function()
        for tick = 1, 3 do
            Sleep(0.05)
            SayAtFrame(string.format("thread \"ticker\" wakes after 0.05 s (%d of 3)", tick))
        end
        ThreadWake(sleeper)
    end)
    WaitForThreads({ sleeper, ticker })
end
