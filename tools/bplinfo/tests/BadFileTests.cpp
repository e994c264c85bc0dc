// bplinfo on files that are no package at all, and on wrong arguments.
#include "BplinfoTestSupport.hpp"

namespace {

using namespace BplinfoTests;

// --- Files that are no package -----------------------------------------------

class BadFile : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each TEST_F, so the tests below do not share this
    // directory.
    Vcl::Testing::TTempDirectory Dir;
    // Gives back the full path, so that a call can stand right inside a case or an argument list.
    // The name is appended to Dir.Path() with nothing between, so that path must end in a slash.
    std::string Write(const std::string& Name, const std::string& Bytes) {
        Vcl::Testing::WriteFile(Dir.Path() + Name, Bytes);
        return Dir.Path() + Name;
    }
};

TEST_F(BadFile, IsRefusedWithItsReason) {
    const std::string Good = Contents(Modules + "Dorvbpl2.bpl");
    std::filesystem::create_directory(Dir.Path() + "Directory.bpl");
    // Building this list writes the files. A reason need only be the start of the message:
    // "damaged: " leaves open which check meets the cut first. Forty bytes keep the ELF magic but
    // are fewer than an ELF header of either class (52 or 64).
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {Dir.Path() + "Missing.bpl", "cannot be read: No such file or directory"},
        {Dir.Path() + "Directory.bpl", "cannot be read: a directory"},
        {Write("Empty.bpl", ""), "not a module: not an ELF file"},
        {Write("Text.bpl", "package Dorvbpl2;\n"), "not a module: not an ELF file"},
        {Write("Header.bpl", Good.substr(0, 40)), "damaged: the file ends inside its ELF header"},
        {Write("Half.bpl", Good.substr(0, Good.size() / 2)), "damaged: "},
        {Write("AllButOne.bpl", Good.substr(0, Good.size() - 1)), "damaged: "},
        {Modules + "Plain.so", "not a package: it has neither resources nor a table of exported names"},
    };
    for (const auto& [File, Reason] : Cases) {
        const TProgramRun Run = Bplinfo({File});
        EXPECT_EQ(Run.ExitCode, 1) << File;
        EXPECT_EQ(Run.Output, "") << File;
        EXPECT_THAT(Run.Errors, HasSubstr("bplinfo: " + File + ": " + Reason));
        // --json and --check say the same, on standard error.
        for (const char* Option : {"--json", "--check"}) {
            // Run reads the file before it looks at the mode, so a refused file never gets as far
            // as the child process of --check.
            const TProgramRun Other = Bplinfo({Option, File});
            EXPECT_EQ(Other.ExitCode, 1) << Option << " " << File;
            EXPECT_THAT(Other.Errors, HasSubstr(Reason)) << Option;
        }
    }
}

// Cut anywhere, the package is refused, never read as something else.
TEST_F(BadFile, EveryCutOfThePackageIsRefused) {
    const std::string Good = Contents(Modules + "Dorvbpl2.bpl");
    // The step gives at most about 61 cuts whatever the size: 100000 bytes make a step of 1640 and
    // 61 runs. The 1 added keeps the step above zero, and the whole file is never among the cuts.
    for (std::size_t Size = 1; Size < Good.size(); Size += Good.size() / 61 + 1) {
        const TProgramRun Run = Bplinfo({Write("Cut.bpl", Good.substr(0, Size))});
        EXPECT_EQ(Run.ExitCode, 1) << Size << ": " << Run.Output;
        EXPECT_EQ(Run.Signal, 0) << Size;
    }
}

TEST(Usage, WrongArgumentsAreRefused) {
    // An option that lacks its value fails the I + 1 < ArgC test and ends as an unknown option;
    // the bad combinations are caught after the loop. Both come before any file is opened, so
    // x.bpl need not exist.
    for (const std::vector<std::string>& Arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"--json"},
                                               {"--form"},
                                               {"--bogus", "x.bpl"},
                                               {"a.bpl", "b.bpl"},
                                               {"--form", "TFORM2", "--json", "x.bpl"},
                                               {"--png", "x.png", "x.bpl"},
                                               {"--form", "TFORM2", "--png"}}) {
        const TProgramRun Run = Bplinfo(Arguments);
        EXPECT_EQ(Run.ExitCode, 2) << testing::PrintToString(Arguments);
        EXPECT_THAT(Run.Errors, HasSubstr("usage: bplinfo"));
    }
    // Help that was asked for goes to standard output with code 0, while wrong usage prints the
    // same text on standard error.
    const TProgramRun Help = Bplinfo({"--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_THAT(Help.Output, HasSubstr("usage: bplinfo"));
}

// The corpus of bad packages of the fault tests: each is read or refused,
// never crashes the tool or its check.
TEST(BadPackageCorpus, NeverCrashesTheTool) {
    int Files = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(CORPUS_DIRECTORY)) {
        if (!Entry.is_regular_file() || Entry.path().extension() == ".stamp") continue;
        ++Files;
        const std::string File = Entry.path();
        const TProgramRun Read = Bplinfo({"--json", File});
        EXPECT_EQ(Read.Signal, 0) << File;
        EXPECT_TRUE(Read.ExitCode == 0 || Read.ExitCode == 1) << File << ": " << Read.Errors;
        if (Read.ExitCode == 0) {
            EXPECT_TRUE(json::accept(Read.Output)) << File;
        } else {
            EXPECT_THAT(Read.Errors, HasSubstr("bplinfo: " + File + ": ")) << File;
        }
        const TProgramRun Check = Bplinfo({"--check", File});
        EXPECT_EQ(Check.Signal, 0) << File;
        // Code 3, a package that stayed, is a proper answer here. Signal is that of bplinfo
        // itself, which must outlive a child that crashes.
        EXPECT_TRUE(Check.ExitCode == 0 || Check.ExitCode == 1 || Check.ExitCode == 3) << File << ": " << Check.Errors;
    }
    // Without this an empty directory would pass, as the loop would check nothing.
    EXPECT_GT(Files, 0) << "no corpus in " << CORPUS_DIRECTORY;
}

}  // namespace
