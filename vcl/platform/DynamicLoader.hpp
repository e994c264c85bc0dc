// The few services of the dynamic loader and of the file system that the
// module list and the package loader are built on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vcl::Platform {

// The loader's identity of the image (the executable or a shared object) that
// holds the address, or null when no image holds it.
const void* ImageOf(const void* Address);
// The image's full file name; the executable gives its own path.
std::string ImageFileName(const void* Image);
// What the addresses in the image's file are relative to once it is loaded.
std::uintptr_t ImageLoadAddress(const void* Image);

// Where the platform's loader keeps a module's exported names and resources
// in its image (Windows: the PE export and resource directories), what it
// says of them; on a platform whose modules declare their own tables (ELF),
// nothing.
const void* LoaderExport(const void* Image, const char* Name);
struct TImageResource {
    int Type;
    std::string Name;  // upper case; a numbered resource as its digits
    const unsigned char* Data;
    std::uint32_t Size;
};
std::vector<TImageResource> LoaderResources(const void* Image);

struct TOpenedLibrary {
    void* Library = nullptr;      // null when the loader refused
    const void* Image = nullptr;  // the image that the library is
    // Why the loader refused, when it did.
    enum TRefusal {
        NotRefused,
        MissingModule,  // a module that the library requires was not found: Name
        MissingSymbol,  // a symbol that the library imports is defined by none of its modules: Name
        OtherRefusal,
    };
    TRefusal Refusal = NotRefused;
    std::string Name;
    // For a missing symbol that the library imports with a version: the
    // version, and the module that the loader names for it (some loaders
    // name none).
    std::string Version, Module;
    std::string Error;  // the loader's own text, for every refusal
};
// Maps a library and binds all of its symbols now, for its own use only.
TOpenedLibrary OpenLibrary(const std::string& Path);
// Returns the loader's reason when it refuses, else an empty text.
std::string CloseLibrary(void* Library);
// True while the image of this file is mapped in the process.
bool IsLibraryMapped(const std::string& Path);

enum class TFileKind { Missing, Directory, Regular, Other };

// What tells a file from another, and from itself rewritten: where it lives,
// its size, and when its contents and its inode last changed.
struct TFileIdentity {
    TFileKind Kind = TFileKind::Missing;  // Missing when the file cannot be asked
    std::uint64_t Device = 0, Inode = 0, Size = 0;
    std::int64_t Modified = 0, Changed = 0;  // nanoseconds since the epoch
    bool operator==(const TFileIdentity&) const = default;
};
TFileIdentity IdentifyFile(const std::string& Path);
// The clock that file times are taken from, in nanoseconds since the epoch.
std::int64_t FileClock();
// The names in a directory, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> DirectoryEntries(const std::string& Directory);
// The spelling of Directory's entry that the system takes Name for, which
// exists: Name itself where names differ by the case of their letters, the
// entry's own spelling where the file system matches them whatever the case.
std::string EntrySpelling(const std::string& Directory, const std::string& Name);

}  // namespace Vcl::Platform
