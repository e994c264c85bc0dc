// What the running process is made of: the program's file and the regions of
// memory it has mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vcl::Platform {

// The running executable's full file name, read once, whatever link it was
// started through; and its directory with a trailing '/'.
const std::string& ExecutablePath();
std::string ExecutableDirectory();

// The program's arguments in UTF-8, its file name first, from what its main
// function was given (where the system keeps them in another encoding, from
// the system).
std::vector<std::string> ProgramArguments(int ArgC, char** ArgV);

struct TMappedRegion {
    std::uintptr_t Start = 0, End = 0;
    std::string Permissions;  // "r-xp" and the like
    std::uint64_t Offset = 0;
    std::uint64_t Device = 0;  // of the file's file system; 0 for anonymous memory
    std::uint64_t Inode = 0;
    std::string Path;  // empty for anonymous memory; "[heap]", "[stack]" and the like for the kernel's
};

// Every region mapped now, in the order of their addresses.
std::vector<TMappedRegion> MappedRegions();

// The bytes that the C library's heap has handed out and not had back.
std::size_t HeapInUse();

}  // namespace Vcl::Platform
