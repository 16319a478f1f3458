-- demo_scene.lua: a scene from the game data. The build wrote "demo.scene" and every file it
-- needs with the engine's own writers into the scene archive (scene_demo.qvarch): "Walker"
-- stands at the origin and "Gate", a trigger, five units along x; the camera looks at a crate on
-- a floor, lit by a key light and an ambient light, and the text agent "Title" shows the demo's
-- name and Walker's progress. Walker is thrown through Gate: the engine calls the functions named
-- after the two agents when Walker's box comes to overlap Gate's and when it leaves it, and the
-- done-moving callback when the motion ends. Two frames after Walker leaves Gate the picture is
-- saved as a screenshot in the game-data folder.

demoScreenshot = "demo_screenshot.png"

-- The scene's open command: its name without the extension.
function demo()
end

function WalkerEnteredGate()
    SayAtFrame("scene: \"Walker\" enters the trigger \"Gate\"")
end

function WalkerExitedGate()
    SayAtFrame("scene: \"Walker\" leaves the trigger \"Gate\"")
    demoWalkerExited = true
end

function OnDemoMotionDone(name)
    SayAtFrame("scene: the motion of \"" .. name .. "\" ends")
    demoMotionDone = true
end

-- The title's two lines: the demo's name, and the line below it.
function ShowDemoTitle(line)
    TextSet("Title", "The demo scene\n" .. line)
end

-- The width and height a PNG file in the game-data folder records in its header, or nil while
-- there is no such file.
function GameDataPngSize(name)
    local file = io.open(FileGetHomeDirectory() .. name, "rb")
    if not file then
        return nil
    end
    local head = file:read(24)
    file:close()
    if not head or string.len(head) < 24 or string.sub(head, 13, 16) ~= "IHDR" then
        return nil
    end
    local function word(at)
        local a, b, c, d = string.byte(head, at, at + 3)
        return ((a * 256 + b) * 256 + c) * 256 + d
    end
    return word(17), word(21)
end

-- A script thread only: opens the scene, throws Walker ten units along x in two seconds, shows
-- its progress, takes the screenshot two frames after it leaves Gate and waits for the end of
-- the motion. The screenshot's line follows once the file is there (the present after the
-- request writes it); a screenshot that is not written within 5 frames leaves the line out.
function DemoScene()
    SceneOpen("demo")
    while not SceneIsActive("demo") do
        Yield()
    end
    SayAtFrame("scene: \"demo.scene\" is open; \"Walker\" is thrown through \"Gate\"")
    PhysicsSetDoneMovingCallback("OnDemoMotionDone")
    PhysicsMoveAgentToByTime("Walker", {x = 10, y = 0, z = 0}, 2, true)
    while not demoWalkerExited do
        ShowDemoTitle(string.format("Walker at %.1f of 10", AgentGetWorldPos("Walker").x))
        Yield()
    end
    ShowDemoTitle("Walker has left the gate")
    WaitFrames(2)
    ScreenShot(demoScreenshot)
    local width, height
    for i = 1, 5 do
        Yield()
        width, height = GameDataPngSize(demoScreenshot)
        if width then
            break
        end
    end
    while not demoMotionDone do
        Yield()
    end
    if width then
        Say(string.format("screenshot %s (%d x %d)", demoScreenshot, width, height))
    end
end
