/*
 * Measures a path's root from its text alone, taking either slash as a separator.
 */
#include "platform/FilePaths.hpp"

namespace Vcl::Platform {

bool IsDirectorySeparator(char C) noexcept { return C == '\\' || C == '/'; }

std::size_t RootLength(std::string_view Path) noexcept {
    const auto Letter = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); };
    // "C:\a" gives 3, but the drive-relative "C:a" gives 2.
    if (Path.size() >= 2 && Letter(Path[0]) && Path[1] == ':')
        return Path.size() > 2 && IsDirectorySeparator(Path[2]) ? 3 : 2;
    if (Path.size() >= 2 && IsDirectorySeparator(Path[0]) && IsDirectorySeparator(Path[1])) {
        // \\server\share\: the server's and the share's names are the root.
        std::size_t End = 2;
        // "\\srv\share\dir" gives 12, counting the separator after the share; a path ending sooner
        // gives its whole length.
        for (int Part = 0; Part < 2 && End < Path.size(); ++Part) {
            while (End < Path.size() && !IsDirectorySeparator(Path[End])) ++End;
            if (End < Path.size()) ++End;
        }
        return End;
    }
    // Zero means a relative or empty path.
    return !Path.empty() && IsDirectorySeparator(Path.front()) ? 1 : 0;
}

}  // namespace Vcl::Platform
