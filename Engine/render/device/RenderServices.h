#pragma once
// What the renderer (render/device and render/effects) needs of the layers above it: the calls it
// makes at device creation and at the effect system's release into code that knows cameras and
// skeletons, and whether the program was started with a command line. The owners install their
// entries: the cameras and the skinning-matrix cache (render/objects) by static objects, so every
// program and test that links the engine has them; the command line by `GameEngine::Init` (tests
// set it). An entry left null gives the default written beside it, so the renderer works alone.
struct RenderServices {
    // After every device creation: every camera's projection follows the new back buffer
    // (`Camera::UpdateAllProjections`). Default: nothing.
    void (*mpUpdateAllProjections)() = nullptr;
    // Whether the program was started with a command line: the effect variants then load on
    // first use rather than with the effects. Default: false.
    bool (*mpHasCommandLine)() = nullptr;
    // At the effect system's release (`ReleaseEffectStateManager`): the skinning-matrix cache
    // frees its entries (`SkinningMatrixCache::Free`). Default: nothing.
    void (*mpFreeSkinningMatrices)() = nullptr;

    void UpdateAllProjections() const
    {
        if (mpUpdateAllProjections)
            mpUpdateAllProjections();
    }
    void FreeSkinningMatrices() const
    {
        if (mpFreeSkinningMatrices)
            mpFreeSkinningMatrices();
    }
    bool HasCommandLine() const { return mpHasCommandLine && mpHasCommandLine(); }
};

RenderServices& GetRenderServices();
