#pragma once
// The effect parameter interfaces of one draw filled from its parameter block. The object's part is
// gathered here, where agents, cameras, lights and skeletons are known: the world matrix of the
// agent's node and its camera's view and projection, the skeleton instance's matrices, the lights
// the agent's scene chooses for the set, and the camera's depth of field. The material, the
// textures and the debug scales go through the interfaces' own gathers. The interfaces hand all of
// it down to the effects, which read nothing above the renderer.
#include <cstdint>

#include "render/effects/K5EffectInterfaces.h"

struct EffectParameterBlock;
class LightInstance;

// Gathers into the interface the block's values that the used mask asks for, by the interface's
// kind, and takes its serial. An interface of no kind is left as it is.
void GatherEffectParameters(K5EffectParameterInterface& parameters, const EffectParameterBlock& block,
                            uint64_t usedMask);

// The light a lights interface chose, while its agent lives and its node still carries it; null
// otherwise.
LightInstance* ResolveSelectedLight(const K5EffectLightsInterface::SelectedLight& light);
