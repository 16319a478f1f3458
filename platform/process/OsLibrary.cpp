/*
 * Loads shared libraries by bare name from the program's own folder and counts references to them.
 * One mutex guards two maps keyed by lower-case name: export tables registered by tests, and the
 * objects now loaded, whose addresses serve as handles. Each successful load is paired with a
 * release, and the last release closes and deletes the object.
 */
#include "platform/process/OsLibrary.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/process/OsProcess.h"

namespace os {

// A null osHandle marks a test library, whose symbols come from exports; otherwise dlsym finds
// them.
struct LibraryObject {
    std::string name;                     // lower-case
    void* osHandle = nullptr;             // a library of the program's folder
    std::map<std::string, void*> exports; // an installed test library
    int references = 0;
};

namespace {

struct LibraryState {
    std::mutex mutex;
    std::map<std::string, std::map<std::string, void*>> installed; // by lower-case name
    std::map<std::string, LibraryObject*> loaded;                  // by lower-case name
};

LibraryState& GetState()
{
    static LibraryState* state = new LibraryState;
    return *state;
}

std::string Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return out;
}

// The name must be a single entry of the program's folder, so "sub/a.so", "c:a.so" and ".." are
// all refused.
bool HasFolderPart(const std::string& name)
{
    return name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
           name.find(':') != std::string::npos || name == "." || name == "..";
}

std::string ProgramFolder()
{
    const std::string program = GetModuleFileName();
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

bool IsKnown(LibraryState& state, HMODULE library)
{
    if (!library)
        return false;
    auto it = state.loaded.find(library->name);
    return it != state.loaded.end() && it->second == library;
}

} // namespace

HMODULE LoadLibrary(const char* name)
{
    if (!name || !*name || HasFolderPart(name))
        return nullptr;
    LibraryState& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const std::string key = Lower(name);
    // A loaded library is shared: after "Foo.so", loading "foo.so" returns the same handle with
    // two references.
    if (auto it = state.loaded.find(key); it != state.loaded.end()) {
        ++it->second->references;
        return it->second;
    }

    auto library = new LibraryObject;
    library->name = key;
    // A registered test library takes precedence over a file of the same name, and nothing is
    // opened on disk.
    if (auto it = state.installed.find(key); it != state.installed.end()) {
        library->exports = it->second;
    } else {
        const std::string folder = ProgramFolder();
        // The slash in the path makes dlopen skip its search folders. The file name keeps its
        // given letter case; only the map key is lowered.
        if (!folder.empty())
            library->osHandle = dlopen((folder + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library->osHandle) {
            delete library;
            return nullptr;
        }
    }
    library->references = 1;
    state.loaded[key] = library;
    return library;
}

void* GetProcAddress(HMODULE library, const char* name)
{
    LibraryState& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!IsKnown(state, library) || !name)
        return nullptr;
    if (library->osHandle)
        return dlsym(library->osHandle, name);
    auto it = library->exports.find(name);
    return it == library->exports.end() ? nullptr : it->second;
}

bool FreeLibrary(HMODULE library)
{
    LibraryState& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!IsKnown(state, library))
        return false;
    if (--library->references > 0)
        return true;
    if (library->osHandle)
        dlclose(library->osHandle);
    // The entry goes first because its key is read from the object about to be deleted.
    state.loaded.erase(library->name);
    delete library;
    return true;
}

void InstallTestLibrary(const std::string& name, const std::map<std::string, void*>& exports)
{
    LibraryState& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Loading copies the table, so replacing it here leaves an already loaded library with its old
    // exports.
    state.installed[Lower(name)] = exports;
}

void RemoveTestLibrary(const std::string& name)
{
    LibraryState& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const std::string key = Lower(name);
    state.installed.erase(key);
    // A library opened from disk under this name stays loaded. A test library is deleted whatever
    // its reference count, which ends the life of its handles.
    if (auto it = state.loaded.find(key); it != state.loaded.end() && !it->second->osHandle) {
        delete it->second;
        state.loaded.erase(it);
    }
}

int GetLibraryReferences(const std::string& name)
{
    LibraryState& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.loaded.find(Lower(name));
    return it == state.loaded.end() ? 0 : it->second->references;
}

} // namespace os
