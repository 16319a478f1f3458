#pragma once
// The post effects one scene asks of the chain each frame: its camera tells whether depth of field
// is on.
class Scene;

// Mask bit 4 from the dim-selection amount, then the scene's entries: glow (unless dim
// selection), depth of field (with a camera that has it on), dim selection.
void UpdatePostEffects(Scene* scene);
