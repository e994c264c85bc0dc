// Every fuzz target's checks, run in the test suite over its starting inputs
// (the real form descriptions and resources) and over the regression inputs
// kept in fuzz/regressions/<target>/: a text file is an input as it is, a
// ".hex" file an input written in hexadecimal (blanks and "#" comments
// ignored). A broken check aborts, naming the input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define DORV_FUZZ_TARGET(Name) extern "C" int FuzzOne_##Name(const std::uint8_t* Data, std::size_t Size);
DORV_FUZZ_TARGET(form_lexer)
DORV_FUZZ_TARGET(form_parser)
DORV_FUZZ_TARGET(resource_directory)
DORV_FUZZ_TARGET(package_info)
DORV_FUZZ_TARGET(version_info)
DORV_FUZZ_TARGET(utf16_text)
DORV_FUZZ_TARGET(icon)
DORV_FUZZ_TARGET(module_file)

namespace {

namespace fs = std::filesystem;

struct TTarget {
    const char* Name;
    int (*Run)(const std::uint8_t*, std::size_t);
    const char* StartingInputs = nullptr;  // when not those of STARTING_INPUTS
};

const TTarget Targets[] = {
    {"form_lexer", FuzzOne_form_lexer},
    {"form_parser", FuzzOne_form_parser},
    {"resource_directory", FuzzOne_resource_directory},
    {"package_info", FuzzOne_package_info},
    {"version_info", FuzzOne_version_info},
    {"utf16_text", FuzzOne_utf16_text},
    {"icon", FuzzOne_icon},
    // The module files of the corpus of bad packages.
    {"module_file", FuzzOne_module_file, MODULE_INPUTS},
};

char Current[4096];

// The checks abort: say which input it was.
void SayInput(int) {
    const char Prefix[] = "\nthe input was: ";
    [[maybe_unused]] ssize_t Ignored = write(2, Prefix, sizeof Prefix - 1);
    Ignored = write(2, Current, std::strlen(Current));
    Ignored = write(2, "\n", 1);
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

std::vector<std::uint8_t> Input(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (Path.extension() != ".hex") return std::vector<std::uint8_t>(Text.begin(), Text.end());
    std::vector<std::uint8_t> Bytes;
    int High = -1;
    bool Comment = false;
    for (const char C : Text) {
        if (C == '\n') Comment = false;
        if (Comment || C == '#') {
            Comment = true;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(C))) continue;
        const int Digit = std::isdigit(static_cast<unsigned char>(C)) ? C - '0' : (C | 0x20) - 'a' + 10;
        if (High < 0) {
            High = Digit;
        } else {
            Bytes.push_back(static_cast<std::uint8_t>(High * 16 + Digit));
            High = -1;
        }
    }
    EXPECT_LT(High, 0) << Path << " has an odd number of hexadecimal digits";
    return Bytes;
}

// Runs the target over every file of the directory; returns how many there were.
int Replay(const TTarget& Target, const fs::path& Directory) {
    if (!fs::is_directory(Directory)) return 0;
    int Count = 0;
    for (const auto& Entry : fs::directory_iterator(Directory)) {
        if (!Entry.is_regular_file() || Entry.path().filename() == "README") continue;
        const std::vector<std::uint8_t> Bytes = Input(Entry.path());
        std::snprintf(Current, sizeof Current, "%s", Entry.path().c_str());
        Target.Run(Bytes.data(), Bytes.size());
        ++Count;
    }
    return Count;
}

TEST(FuzzTargets, KeepTheirChecksOverTheirStartingAndRegressionInputs) {
    std::signal(SIGABRT, SayInput);
    for (const TTarget& Target : Targets) {
        SCOPED_TRACE(Target.Name);
        const fs::path Starting =
            Target.StartingInputs ? fs::path(Target.StartingInputs) : fs::path(STARTING_INPUTS) / Target.Name;
        EXPECT_GT(Replay(Target, Starting), 0) << "no starting inputs in " << Starting;
        Replay(Target, fs::path(REGRESSION_INPUTS) / Target.Name);
        // The empty input, which every target meets first.
        Target.Run(nullptr, 0);
    }
    std::signal(SIGABRT, SIG_DFL);
}

}  // namespace
