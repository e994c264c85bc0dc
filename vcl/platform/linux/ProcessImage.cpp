#include "platform/ProcessImage.hpp"

#include <sys/sysmacros.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizers' allocator; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace Vcl::Platform {

// Read once: every package load looks beside the program, and each reading of
// the link is a system call. Never destroyed: modules may still load and
// unload from clean-up code.
const std::string& ExecutablePath() {
    static const std::string* const Path = [] {
        char Buffer[PATH_MAX];
        const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof Buffer - 1);
        return new std::string(Length > 0 ? std::string(Buffer, static_cast<std::size_t>(Length)) : std::string());
    }();
    return *Path;
}

std::string ExecutableDirectory() {
    const std::string& Path = ExecutablePath();
    return Path.substr(0, Path.rfind('/') + 1);
}

std::vector<std::string> ProgramArguments(int ArgC, char** ArgV) {
    return ArgV ? std::vector<std::string>(ArgV, ArgV + ArgC) : std::vector<std::string>();
}

std::vector<TMappedRegion> MappedRegions() {
    std::vector<TMappedRegion> Regions;
    std::ifstream Maps("/proc/self/maps");
    for (std::string Line; std::getline(Maps, Line);) {
        std::istringstream Fields(Line);
        std::string Range, Device;
        TMappedRegion Region;
        if (!(Fields >> Range >> Region.Permissions >> std::hex >> Region.Offset >> Device >> std::dec >> Region.Inode))
            continue;
        unsigned long long Start = 0, End = 0;
        unsigned Major = 0, Minor = 0;
        if (std::sscanf(Range.c_str(), "%llx-%llx", &Start, &End) != 2 ||
            std::sscanf(Device.c_str(), "%x:%x", &Major, &Minor) != 2)
            continue;
        Region.Start = static_cast<std::uintptr_t>(Start);
        Region.End = static_cast<std::uintptr_t>(End);
        Region.Device = Region.Inode ? static_cast<std::uint64_t>(makedev(Major, Minor)) : 0;
        // The path is the rest of the line, blanks and all.
        std::getline(Fields >> std::ws, Region.Path);
        Regions.push_back(std::move(Region));
    }
    return Regions;
}

std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Blocks from the arenas and blocks mapped on their own (the large ones).
    const struct mallinfo2 Info = mallinfo2();
    return Info.uordblks + Info.hblkhd;
#endif
}

}  // namespace Vcl::Platform
