#include "platform/DynamicLoader.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include "platform/ProcessImage.hpp"

namespace Vcl::Platform {

const void* ImageOf(const void* Address) {
    // The loader's own table of mapped ranges: unlike dladdr, it reads none of
    // the module's symbol tables, which a module not yet checked may hold
    // damaged, and it takes no lock.
    dl_find_object Found{};
    if (_dl_find_object(const_cast<void*>(Address), &Found) != 0) return nullptr;
    return Found.dlfo_link_map;
}

namespace {

std::string Canonical(const char* Path) {
    char Resolved[PATH_MAX];
    return realpath(Path, Resolved) ? std::string(Resolved) : std::string(Path);
}

// glibc's texts: "NAME: cannot open shared object file: REASON" for a required
// module it did not find, "PATH: undefined symbol: NAME" for an import that no
// module defines (", version V" after it for a versioned import), and, in
// older versions, "symbol NAME version V not defined in file F with link time
// reference" for one that the module it was linked against no longer has.
void ClassifyRefusal(const std::string& Path, TOpenedLibrary& Result) {
    const std::string& Error = Result.Error;
    Result.Refusal = TOpenedLibrary::OtherRefusal;
    if (const std::size_t At = Error.find(": cannot open shared object file"); At != std::string::npos && At > 0) {
        const std::string Module = Error.substr(0, At);
        if (Module != Path) {
            Result.Refusal = TOpenedLibrary::MissingModule;
            Result.Name = Module;
        }
        return;
    }
    static const std::string Undefined = ": undefined symbol: ", WithVersion = ", version ";
    if (const std::size_t At = Error.find(Undefined); At != std::string::npos) {
        Result.Refusal = TOpenedLibrary::MissingSymbol;
        Result.Name = Error.substr(At + Undefined.size());
        if (const std::size_t Comma = Result.Name.find(','); Comma != std::string::npos) {
            if (Result.Name.compare(Comma, WithVersion.size(), WithVersion) == 0)
                Result.Version = Result.Name.substr(Comma + WithVersion.size());
            Result.Name.resize(Comma);
        }
        return;
    }
    // Without the path prefix for a load by dlopen, with it in some versions.
    static const std::string Versioned = "symbol ", InFile = " not defined in file ",
                             LinkTime = " with link time reference";
    const std::size_t Start = Error.rfind(Versioned, 0) == 0 ? 0 : Error.find(": " + Versioned);
    const std::size_t File = Error.find(InFile);
    if (Start != std::string::npos && File != std::string::npos) {
        const std::size_t NameAt = Start == 0 ? Versioned.size() : Start + 2 + Versioned.size();
        Result.Refusal = TOpenedLibrary::MissingSymbol;
        Result.Name = Error.substr(NameAt, Error.find(' ', NameAt) - NameAt);
        static const std::string Version = " version ";
        if (const std::size_t VersionAt = Error.find(Version, NameAt);
            VersionAt != std::string::npos && VersionAt < File)
            Result.Version = Error.substr(VersionAt + Version.size(), File - VersionAt - Version.size());
        const std::size_t FileAt = File + InFile.size();
        Result.Module = Error.substr(FileAt, Error.find(LinkTime, FileAt) - FileAt);
    }
}

}  // namespace

std::string ImageFileName(const void* Image) {
    const auto* Map = static_cast<const struct link_map*>(Image);
    // The executable's entry has no name of its own.
    if (!Map || !Map->l_name || !*Map->l_name) return ExecutablePath();
    return Canonical(Map->l_name);
}

std::uintptr_t ImageLoadAddress(const void* Image) {
    const auto* Map = static_cast<const struct link_map*>(Image);
    return Map ? static_cast<std::uintptr_t>(Map->l_addr) : 0;
}

// An ELF module's decorated names and resources are in tables of its own.
const void* LoaderExport(const void*, const char*) { return nullptr; }
std::vector<TImageResource> LoaderResources(const void*) { return {}; }

TOpenedLibrary OpenLibrary(const std::string& Path) {
    TOpenedLibrary Result;
    dlerror();
    Result.Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Result.Library) {
        const char* Error = dlerror();
        Result.Error = Error ? Error : "unknown failure";
        ClassifyRefusal(Path, Result);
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

TFileIdentity IdentifyFile(const std::string& Path) {
    TFileIdentity Identity;
    struct stat Status {};
    if (stat(Path.c_str(), &Status) != 0) return Identity;
    Identity.Kind = S_ISDIR(Status.st_mode)   ? TFileKind::Directory
                    : S_ISREG(Status.st_mode) ? TFileKind::Regular
                                              : TFileKind::Other;
    Identity.Device = Status.st_dev;
    Identity.Inode = Status.st_ino;
    Identity.Size = static_cast<std::uint64_t>(Status.st_size);
    Identity.Modified = std::int64_t{Status.st_mtim.tv_sec} * 1000000000 + Status.st_mtim.tv_nsec;
    Identity.Changed = std::int64_t{Status.st_ctim.tv_sec} * 1000000000 + Status.st_ctim.tv_nsec;
    return Identity;
}

// The kernel stamps files from its coarse clock, which never runs ahead of
// this one.
std::int64_t FileClock() {
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    return std::int64_t{Now.tv_sec} * 1000000000 + Now.tv_nsec;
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

std::string EntrySpelling(const std::string&, const std::string& Name) { return Name; }


}  // namespace Vcl::Platform
