-- demo_scene.lua: a scene from the game data. The build wrote "demo.scene" and its property sets
-- with the engine's own writers into the scene archive (scene_demo.qvarch): "Walker" stands at
-- the origin and "Gate", a trigger, five units along x. Walker is thrown through Gate: the engine
-- calls the functions named after the two agents when Walker's box comes to overlap Gate's and
-- when it leaves it, and the done-moving callback when the motion ends.

-- The scene's open command: its name without the extension.
function demo()
end

function WalkerEnteredGate()
    SayAtFrame("scene: \"Walker\" enters the trigger \"Gate\"")
end

function WalkerExitedGate()
    SayAtFrame("scene: \"Walker\" leaves the trigger \"Gate\"")
end

function OnDemoMotionDone(name)
    SayAtFrame("scene: the motion of \"" .. name .. "\" ends")
    demoMotionDone = true
end

-- A script thread only: opens the scene, throws Walker ten units along x in two seconds and
-- waits for the end of the motion.
function DemoScene()
    SceneOpen("demo")
    while not SceneIsActive("demo") do
        Yield()
    end
    SayAtFrame("scene: \"demo.scene\" is open; \"Walker\" is thrown through \"Gate\"")
    PhysicsSetDoneMovingCallback("OnDemoMotionDone")
    PhysicsMoveAgentToByTime("Walker", {x = 10, y = 0, z = 0}, 2, true)
    while not demoMotionDone do
        Yield()
    end
end
