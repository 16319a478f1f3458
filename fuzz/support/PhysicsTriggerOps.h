#pragma once
// The input language of fuzz_physics_triggers, shared with the seed maker. An input has two
// parts (see FuzzParts.h): the steps, and the reactions the scripts take from.
//
// Steps: each starts with an operation byte (byte % kOpCount) followed by its operands; a step
// cut short by the end of the part is dropped. An agent operand is one byte (byte % kAgentCount
// into kAgentNames), a float four bytes (little-endian bits, so any value: NaN, infinities,
// denormals), flags one byte.
//
// Reactions: every script the engine calls from its walks (the triggers' entered and exited
// functions, by name and by default name, and the done-moving callbacks) takes the next byte of
// the reaction part (byte % kReactionCount) and its operands from the bytes after it; once the
// part is used up, scripts do nothing.
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

// Scene records: the scene agent, Door and Gate (triggers), Guy, Boat and Lamp (selectable),
// Hat (selectable, attached to Guy); "Nobody" names no agent.
inline constexpr const char* kPhysicsSceneName = "physics.scene";
inline constexpr const char* kAgentNames[] = {"Guy", "Boat", "Lamp", "Hat", "Door", "Gate", kPhysicsSceneName, "Nobody"};
inline constexpr int kAgentCount = 8;
inline constexpr int kTriggerAgents[] = {4, 5};

enum PhysicsOp : uint8_t {
    kOpMoveToByTime,       // agent, target (3 floats), time, flags (apply 1, gravity 2)
    kOpMoveToBySpeed,      // the same with a speed
    kOpMoveThroughByTime,  // agent, target, time, flags (+ landing 4, rule "stopped" 8), restitution
    kOpMoveThroughBySpeed, // the same with a speed
    kOpMoveAgent,          // agent, velocity (3 floats), acceleration (3), flags, duration, restitution
    kOpStop,               // agent, flags (callbacks 1)
    kOpStopAll,            // flags (callbacks 1)
    kOpFrame,              // step selector; kStepRaw is followed by a float
    kOpTriggerKey,         // trigger (byte % 2), key (byte % kTriggerKeyCount), value (byte % kKeyValueCount)
    kOpDestroy,            // agent: destroyed at once, as the scene's destroy step does it
    kOpRemoveAll,          // every scene closed
    kOpReopen,             // the scene requested again (opened by the next frame)
    kOpPlace,              // agent, position (3 floats)
    kOpHide,               // agent, flags (hidden 1)
    kOpTimeScale,          // float: the scene's time scale
    kOpAddCallback,        // one more done-moving callback
    kOpGetPos,             // agent: the position of its motion
    kOpCount
};

// Time steps of a frame: a table of values and one raw float.
enum FrameStep : uint8_t { kStepZero, kStepFrame, kStepHalf, kStepOne, kStepTen, kStepBack, kStepRaw, kStepCount };

enum TriggerKey : uint8_t { kKeyEntered, kKeyExited, kKeyTarget, kKeyEnabled, kTriggerKeyCount };
// Values written under a trigger key (a text into the bool key and the reverse are ignored by the
// trigger, as any mistyped value is).
enum KeyValue : uint8_t {
    kValueEmpty,
    kValueOnIn,       // a function taking the agents
    kValueOnOut,
    kValueGuy,
    kValueGuyMixed,   // "gUY"
    kValueDoor,       // the trigger itself as target
    kValueNobody,
    kValueNotAFunction,
    kValueTrue,
    kValueFalse,
    kKeyValueCount
};

enum Reaction : uint8_t {
    kReactNothing,
    kReactRemoveAll,     // SceneRemoveAll
    kReactDestroy,       // agent: destroyed at once
    kReactQueueDestroy,  // agent: AgentDestroy (carried out by the next frame)
    kReactStop,          // agent: stopped with callbacks
    kReactStopAll,       // with callbacks
    kReactMove,          // agent: a short throw towards the origin
    kReactDisable,       // trigger: disabled
    kReactEnable,        // trigger: enabled
    kReactPlace,         // agent: moved to the origin
    kReactHide,          // agent: hidden
    kReactAddCallback,   // one more done-moving callback
    kReactionCount
};

inline void PutByte(std::vector<uint8_t>& out, int value) { out.push_back(static_cast<uint8_t>(value)); }

inline void PutFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

inline void PutVector(std::vector<uint8_t>& out, float x, float y, float z)
{
    PutFloat(out, x);
    PutFloat(out, y);
    PutFloat(out, z);
}

} // namespace fuzz
