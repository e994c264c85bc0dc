// Runs a program in a process of its own and collects what it wrote: for the
// tools and tests that keep what may crash or hang out of their own process.
// No window system and no state of its own, so that a tool can link it.
#pragma once

#include <string>
#include <vector>

namespace Vcl::Platform {

struct TChildRun {
    int ExitCode = -1;      // -1 when it did not exit normally
    int Signal = 0;         // the signal that ended it, if one did
    bool TimedOut = false;  // it was killed when its time was up
    std::string Output;     // standard output
    std::string Errors;     // standard error
};

// Runs Path with Arguments to its end, or kills it once TimeoutMs have passed.
// It inherits this process's environment with each NAME=VALUE of Environment
// set over it, reads /dev/null and starts in WorkingDirectory, if one is given.
// Throws std::runtime_error when it cannot be started.
TChildRun RunChild(const std::string& Path, const std::vector<std::string>& Arguments,
                   const std::vector<std::string>& Environment = {}, int TimeoutMs = 60000,
                   const std::string& WorkingDirectory = {});

}  // namespace Vcl::Platform
