// The few services of the Linux dynamic loader and file system that the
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

struct TOpenedLibrary {
    void* Library = nullptr;      // null when the loader refused
    const void* Image = nullptr;  // the image that the library is
    // Why the loader refused, when it did.
    enum TRefusal {
        NotRefused,
        MissingModule,    // a module that the library requires was not found: Name
        MissingSymbol,    // a symbol that the library imports is defined by none of its modules: Name
        OtherRefusal,
    };
    TRefusal Refusal = NotRefused;
    std::string Name;
    std::string Error;  // the loader's own text, for every refusal
};
// Maps a library and binds all of its symbols now, for its own use only.
TOpenedLibrary OpenLibrary(const std::string& Path);
// Returns the loader's reason when it refuses, else an empty text.
std::string CloseLibrary(void* Library);
// True while the image of this file is mapped in the process.
bool IsLibraryMapped(const std::string& Path);

enum class TFileKind { Missing, Directory, Regular, Other };
TFileKind KindOfFile(const std::string& Path);
// The names in a directory, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> DirectoryEntries(const std::string& Directory);

}  // namespace Vcl::Platform
