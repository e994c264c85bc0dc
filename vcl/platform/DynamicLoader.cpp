#include "DynamicLoader.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace Vcl::Platform {

const void* ImageOf(const void* Address) {
    // The loader's own table of mapped ranges: unlike dladdr, it reads none of
    // the module's symbol tables, which a module not yet checked may hold
    // damaged, and it takes no lock.
    dl_find_object Found{};
    if (_dl_find_object(const_cast<void*>(Address), &Found) != 0) return nullptr;
    return Found.dlfo_link_map;
}

// Read once, like the program's file name in the module list: every package
// load looks beside the program, and each reading of the link is a system call.
// Never destroyed: modules may still load and unload from clean-up code.
const std::string& ExecutablePath() {
    static const std::string* const Path = [] {
        char Buffer[PATH_MAX];
        const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof Buffer - 1);
        return new std::string(Length > 0 ? std::string(Buffer, static_cast<std::size_t>(Length)) : std::string());
    }();
    return *Path;
}

namespace {

std::string Canonical(const char* Path) {
    char Resolved[PATH_MAX];
    return realpath(Path, Resolved) ? std::string(Resolved) : std::string(Path);
}

}  // namespace

std::string ImageFileName(const void* Image) {
    const auto* Map = static_cast<const struct link_map*>(Image);
    // The executable's entry has no name of its own.
    if (!Map || !Map->l_name || !*Map->l_name) return ExecutablePath();
    return Canonical(Map->l_name);
}

std::string ExecutableDirectory() {
    const std::string& Path = ExecutablePath();
    return Path.substr(0, Path.rfind('/') + 1);
}

TOpenedLibrary OpenLibrary(const std::string& Path) {
    TOpenedLibrary Result;
    dlerror();
    Result.Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Result.Library) {
        const char* Error = dlerror();
        Result.Error = Error ? Error : "unknown failure";
        return Result;
    }
    struct link_map* Map = nullptr;
    if (dlinfo(Result.Library, RTLD_DI_LINKMAP, &Map) == 0) Result.Image = Map;
    return Result;
}

std::string CloseLibrary(void* Library) {
    dlerror();
    if (dlclose(Library) == 0) return std::string();
    const char* Error = dlerror();
    return Error ? Error : "unknown failure";
}

bool IsLibraryMapped(const std::string& Path) {
    void* Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!Library) return false;
    dlclose(Library);
    return true;
}

TFileKind KindOfFile(const std::string& Path) {
    struct stat Status {};
    if (stat(Path.c_str(), &Status) != 0) return TFileKind::Missing;
    if (S_ISDIR(Status.st_mode)) return TFileKind::Directory;
    if (S_ISREG(Status.st_mode)) return TFileKind::Regular;
    return TFileKind::Other;
}

std::vector<std::string> DirectoryEntries(const std::string& Directory) {
    std::vector<std::string> Names;
    DIR* Dir = opendir(Directory.c_str());
    if (!Dir) return Names;
    while (const dirent* Entry = readdir(Dir)) {
        const std::string Name = Entry->d_name;
        if (Name != "." && Name != "..") Names.push_back(Name);
    }
    closedir(Dir);
    return Names;
}

}  // namespace Vcl::Platform
