#pragma once
// The effect set: every effect the renderer registers, with the source file and macros it is
// recorded with, and the effect data each one's binary holds. The tool that writes the binaries,
// the tests and the fuzz seeds all build from this one description.
//
// Every effect has "DefaultTechnique" with pass "p0". The effects whose technique the quality
// path sets (the "NormalMap3Lights" variants and both "ScenePreZ" effects) add
// "DefaultTechnique_MEDIUM", "DefaultTechnique_SLOW", "DefaultTechnique_2_0" with its "_MEDIUM"
// and "_SLOW" forms and "DefaultTechnique_1_0". The blur steps draw two passes, "p0" along u and
// "p1" along v. A pass carries the effect's macros, which choose the program instances.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXEffectFile.h"

class K5EffectBinary;

struct EffectSetEntry {
    std::string name;
    std::string sourceFile;
    std::vector<std::string> macros;
    uint32_t featureBits = 0;
};

// The effects in registration order: "Simple", then (without a command line) the 64 base and
// 222 light variants, the eight post effects and the four scene effects: 299, or 13 with a
// command line.
std::vector<EffectSetEntry> DescribeEffectSet(bool commandLine = false);
// The entry of one name of the whole set; false when the set has no such name.
bool FindEffectSetEntry(const std::string& name, EffectSetEntry* entry);

// Registers the programs the set's passes name (once).
void RegisterEffectSetPrograms();

// The effect data of an entry: its techniques and passes, and as parameters every engine
// parameter its programs read (by constant or by "Sampler_" + name), in parameter-id order.
os::d3dx::EffectData BuildEffectSetData(const EffectSetEntry& entry);

// Fills a binary for the entry: the source file, time stamp 0, the macros, the effect name and
// one platform-0 entry holding the effect data. The same entry always gives the same bytes.
void FillEffectSetBinary(const EffectSetEntry& entry, K5EffectBinary* binary);
// The entry's binary as a whole file in the engine's form; false when it cannot be written.
bool WriteEffectSetBinary(const EffectSetEntry& entry, std::vector<uint8_t>* bytes);
