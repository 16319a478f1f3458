-- demo_lib.lua: helpers every demo script shares. It ships in the global archive
-- (Pack/global/global_demo.qvarch); the game archive finds it there because its file name
-- carries the global archive's suffix.

-- Every line the demo prints starts with "[demo]", so it stands out among the engine's own lines.
function Say(text)
    print("[demo] " .. text)
end

-- The engine's frame number.
function DemoFrame()
    return GetFrameNumber()
end

function SayAtFrame(text)
    Say(string.format("frame %d: %s", DemoFrame(), text))
end

-- Waits the given number of frames (a script thread only).
function WaitFrames(count)
    for i = 1, count do
        Yield()
    end
end

-- Waits until none of the given threads runs or sleeps any more.
function WaitForThreads(threads)
    while true do
        local busy = false
        for i = 1, table.getn(threads) do
            if ThreadIsRunning(threads[i]) then
                busy = true
            end
        end
        if not busy then
            return
        end
        Yield()
    end
end

-- Size in bytes of a file in the user folder, or nil.
function UserFileSize(name)
    local file = io.open(FileGetUserDirectory() .. name, "rb")
    if not file then
        return nil
    end
    local size = file:seek("end")
    file:close()
    return size
end
