// The libraries of the system that the tests run on, read as bplinfo reads
// them: a file that the checks call damaged must be one that the dynamic
// loader refuses too.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ElfFile.hpp"
#include "platform/elf/ModuleFileReader.hpp"

namespace {

using Vcl::Platform::TModuleFile;

// The shared libraries of the system's library directory, each file once.
std::vector<std::string> SystemLibraries() {
    std::vector<std::string> Files;
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu", Error)) {
        const std::string Name = Entry.path().filename();
        if (Entry.is_regular_file() && !Entry.is_symlink() && Name.find(".so") != std::string::npos)
            Files.push_back(Entry.path());
    }
    return Files;
}

TEST(SystemLibraries, NoneThatTheLoaderTakesIsCalledDamaged) {
    const std::vector<std::string> Files = SystemLibraries();
    // The C and C++ libraries and Qt are there on every machine that builds this.
    ASSERT_GT(Files.size(), 10u);
    int Read = 0;
    for (const std::string& File : Files) {
        const TModuleFile Module = Vcl::Platform::ReadModuleFile(File);
        Read += Module.Kind == TModuleFile::SharedLibrary;
        if (Module.Kind != TModuleFile::Damaged) continue;
        // The loader must refuse it as well: loaded in a child of its own, it
        // runs whatever its initializers do there only.
        EXPECT_EXIT(_exit(dlopen(File.c_str(), RTLD_NOW | RTLD_LOCAL) ? 0 : 1), testing::ExitedWithCode(1), "")
            << File << " is called damaged (" << Module.Problem << "), but the dynamic loader loads it";
    }
    EXPECT_GT(Read, 10);
}

// The few that were once called damaged, by what the checks took for damage.
TEST(SystemLibraries, TheCLibraryIsASharedLibrary) {
    const TModuleFile Module = Vcl::Platform::ReadModuleFile("/usr/lib/x86_64-linux-gnu/libc.so.6");
    EXPECT_EQ(Module.Kind, TModuleFile::SharedLibrary) << Module.Problem;
}

}  // namespace
