// A library with SDL2's first function and none of the others the window needs: opening it must
// be refused before anything is called. SDL_Init counts its calls.
extern "C" {
__attribute__((visibility("default"))) int gPartialSdlInitCalls = 0;
__attribute__((visibility("default"))) int SDL_Init(unsigned int)
{
    ++gPartialSdlInitCalls;
    return 0;
}
}
