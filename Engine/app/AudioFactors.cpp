/*
 * Keeps the factors in two file-local arrays indexed by channel. AddAudioFactorCallbacks ties each
 * preference key to its own store function, so a change of the key writes one slot, which the
 * GameEngine getters then read. Values are stored as they come, without clamping.
 */
#include "app/AudioFactors.h"

#include "app/EnginePrefKeys.h"
#include "app/GameEngine.h"
#include "app/PrefKeyCallback.h"
#include "propset/PropertySet.h"

namespace {

// The initial values are written out one by one: a channel added to the enum without a value here
// would start at 0, not 1.
float gVolumeFactors[GameEngine::eAudioChannelCount] = {kDefaultAudioFactor, kDefaultAudioFactor, kDefaultAudioFactor,
                                                        kDefaultAudioFactor, kDefaultAudioFactor};
float gMixFactors[GameEngine::eAudioChannelCount] = {kDefaultAudioFactor, kDefaultAudioFactor, kDefaultAudioFactor,
                                                     kDefaultAudioFactor, kDefaultAudioFactor};

bool IsChannel(int channel) { return channel >= 0 && channel < GameEngine::eAudioChannelCount; }

// One callback function per factor.
template <int Channel>
void StoreVolumeFactor(float value)
{
    // The callback receives only the value, so the channel is a template argument, fixed at
    // compile time.
    gVolumeFactors[Channel] = value;
}
template <int Channel>
void StoreMixFactor(float value)
{
    gMixFactors[Channel] = value;
}

void Add(PropertySet& prefs, const String& key, void (*store)(float))
{
    prefs.AddKeyCallback(Symbol(key), new PrefKeyCallback<float>(store));
}

} // namespace

// A channel outside 0 to 4 gets the neutral factor 1.0 instead of a read outside the array.
float GameEngine::GetVolumeFactor(int channel) { return IsChannel(channel) ? gVolumeFactors[channel] : kDefaultAudioFactor; }
float GameEngine::GetMixFactor(int channel) { return IsChannel(channel) ? gMixFactors[channel] : kDefaultAudioFactor; }

void AddAudioFactorCallbacks(PropertySet& prefs)
{
    // Key and channel are paired by hand; a wrong pair would still compile.
    Add(prefs, kPrefVolumeMaster, &StoreVolumeFactor<GameEngine::eAudioMaster>);
    Add(prefs, kPrefVolumeVoice, &StoreVolumeFactor<GameEngine::eAudioVoice>);
    Add(prefs, kPrefVolumeSound, &StoreVolumeFactor<GameEngine::eAudioSound>);
    Add(prefs, kPrefVolumeMusic, &StoreVolumeFactor<GameEngine::eAudioMusic>);
    Add(prefs, kPrefVolumeAmbient, &StoreVolumeFactor<GameEngine::eAudioAmbient>);
    Add(prefs, kPrefAudioMixMaster, &StoreMixFactor<GameEngine::eAudioMaster>);
    Add(prefs, kPrefAudioMixVoice, &StoreMixFactor<GameEngine::eAudioVoice>);
    Add(prefs, kPrefAudioMixSound, &StoreMixFactor<GameEngine::eAudioSound>);
    Add(prefs, kPrefAudioMixMusic, &StoreMixFactor<GameEngine::eAudioMusic>);
    Add(prefs, kPrefAudioMixAmbient, &StoreMixFactor<GameEngine::eAudioAmbient>);
}
