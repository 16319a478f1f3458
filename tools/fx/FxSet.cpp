// Writes "<name>.k5fxb" for every effect of the effect set (299 files) into one folder, as host
// files for qv_pack, and "pack_order.txt" beside them: the binaries' file names, one a line, in
// the order device creation registers the effects. Packed in that order, the reads at start-up
// walk the archive's chunks forward and inflate each chunk once. The bytes depend on the set's
// description alone: two runs write the same files.
//
//   qv_fxset <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"
#include "render/effects/EffectSet.h"

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "qv_fxset: %s\n", message.c_str());
    return 1;
}

bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return Fail("usage: qv_fxset <folder>");
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Fail("cannot make the folder \"" + folder + "\"");

    SetMainThread();
    ScratchPool::Lock();
    ScratchPool::Unlock();
    Meta::InitializeAllTypes();

    const std::vector<EffectSetEntry> set = DescribeEffectSet(false);
    std::string order;
    for (const EffectSetEntry& entry : set) {
        std::vector<uint8_t> bytes;
        if (!WriteEffectSetBinary(entry, &bytes))
            return Fail("the binary of \"" + entry.name + "\" could not be serialized");
        const std::string path = folder + "/" + entry.name + ".k5fxb";
        if (!WriteHostFile(path, bytes))
            return Fail("cannot write \"" + path + "\"");
        order += entry.name + ".k5fxb\n";
    }
    const std::string orderPath = folder + "/pack_order.txt";
    if (!WriteHostFile(orderPath, std::vector<uint8_t>(order.begin(), order.end())))
        return Fail("cannot write \"" + orderPath + "\"");
    std::printf("qv_fxset: %s: %zu effects\n", folder.c_str(), set.size());
    return 0;
}
