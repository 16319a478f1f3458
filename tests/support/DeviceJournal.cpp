/*
 * Filters journal lines by their text alone, and sets what the simulated display shows or refuses.
 * The three list functions return new lists in the order of the input, so they can be chained. The
 * two screen functions change state held by os::d3d, not by this code.
 */
#include "support/DeviceJournal.h"

#include "platform/d3d/D3DMachine.h"

namespace test {

std::vector<std::string> MethodNames(const std::vector<std::string>& calls)
{
    std::vector<std::string> names;
    for (const std::string& call : calls) {
        const bool device = call.rfind("Device.", 0) == 0 || call.rfind("Direct3D.", 0) == 0;
        // A call without arguments has no space: find gives npos and substr then keeps the whole
        // line.
        names.push_back(device ? call.substr(0, call.find(' ')) : call);
    }
    return names;
}

std::vector<std::string> WithoutRenderSteps(const std::vector<std::string>& calls)
{
    static const char* const kSteps[] = {
        "InitStaticResources", "ReleaseStaticResources", "ReleaseCursorHandles", "ReleaseAllD3DFonts",
        "ReleaseVertexDeclarations", "CreatePostEffects", "DestroyPostEffects", "CreateRenderTargets",
        "ReleaseRenderTargets"};
    std::vector<std::string> lines;
    for (const std::string& call : calls) {
        // A "::" anywhere in the line marks a step, while the names in kSteps must equal the whole
        // line.
        bool step = call.find("::") != std::string::npos;  // K5Effect::, D3DShader::, K5PixelShader::
        for (const char* name : kSteps)
            step = step || call == name;
        if (!step)
            lines.push_back(call);
    }
    return lines;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
            lines.push_back(call);
    return lines;
}

void ShowOnScreen(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels)
{
    // The machine is read, changed and set back whole, so that its other settings survive the new
    // display size.
    os::d3d::Machine machine = os::d3d::GetMachine();
    machine.displayMode.Width = width;
    machine.displayMode.Height = height;
    os::d3d::SetMachine(machine);
    os::d3d::Image image;
    image.width = width;
    image.height = height;
    image.pixels = pixels;
    os::d3d::SetDesktopImage(image);
}

void FailNextFrontBufferRead()
{
    os::d3d::InjectFailure(os::d3d::Op::GetFrontBufferData, 1, os::d3d::D3DERR_INVALIDCALL);
}

} // namespace test
