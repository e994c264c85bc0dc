#include "platform/ProcessImage.hpp"

#include <sys/sysmacros.h>
#include <unistd.h>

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

}  // namespace Vcl::Platform
