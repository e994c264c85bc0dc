// What LoadPackage learned of a file (which entry answers a name without
// regard to case, that the file is a sound package) holds only while it is the
// same file: a file replaced between two loads is looked up and vetted anew.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Sysutils.hpp"
#include "TestSupport.hpp"
#include "Windows.hpp"

namespace {

using Vcl::Testing::CopyFile;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::ModuleCount;
using Vcl::Testing::ProgramDirectory;
using Vcl::Testing::WriteFile;

// LoadPackage trusts what it learned of a file only when the file had not
// changed for 2 seconds before it looked: a file changed just before may be
// changed again within the same tick of the file system's clock, unseen.
constexpr auto Settled = std::chrono::milliseconds(2600);

struct TChange {
    const char* Name;
    const char* Asked;  // within the case's directory
    std::function<void(const std::string& Dir)> Change;
    std::string Refusal;  // part of the message
};

void Rename(const std::string& From, const std::string& To) { ASSERT_EQ(std::rename(From.c_str(), To.c_str()), 0); }

const std::vector<TChange>& Changes() {
    static const std::vector<TChange> Cases = {
        {"RenamedOver", "PKG.BPL",
         [](const std::string& Dir) {
             WriteFile(Dir + "New.tmp", "not a package\n");
             Rename(Dir + "New.tmp", Dir + "Pkg.bpl");
         },
         "not a package: not an ELF file"},
        {"RenamedOverExactName", "Pkg.bpl",
         [](const std::string& Dir) {
             WriteFile(Dir + "New.tmp", "not a package\n");
             Rename(Dir + "New.tmp", Dir + "Pkg.bpl");
         },
         "not a package: not an ELF file"},
        // The same inode and the same size: only its times tell.
        {"RewrittenInPlace", "Pkg.bpl",
         [](const std::string& Dir) {
             const int Fd = open((Dir + "Pkg.bpl").c_str(), O_WRONLY);
             ASSERT_GE(Fd, 0);
             const unsigned char I386[] = {3, 0};  // e_machine
             EXPECT_EQ(pwrite(Fd, I386, sizeof I386, 18), 2);
             close(Fd);
         },
         "not a package: built for another machine than x86-64"},
        {"AnotherSpellingAppears", "PKG.BPL",
         [](const std::string& Dir) { CopyFile(ProgramDirectory() + "GoodPkg.bpl", Dir + "pkg.bpl"); },
         "More than one file in {dir} is called {asked}"},
        {"DirectoryReplaced", "SUB/PKG.BPL",
         [](const std::string& Dir) {
             Rename(Dir + "Sub", Dir + "Old");
             std::filesystem::create_directory(Dir + "sub");
             WriteFile(Dir + "sub/Pkg.bpl", "not a package\n");
         },
         "not a package: not an ELF file"},
        {"DirectoryReplacedUnderItsName", "Sub/PKG.BPL",
         [](const std::string& Dir) {
             Rename(Dir + "Sub", Dir + "Old");
             std::filesystem::create_directory(Dir + "Sub");
             WriteFile(Dir + "Sub/Pkg.bpl", "not a package\n");
         },
         "not a package: not an ELF file"},
    };
    return Cases;
}

// Every case's files, made at once on first use and left to settle, so that
// the first load of each is one whose findings LoadPackage keeps.
const std::string& SettledFiles() {
    static const Vcl::Testing::TTempDirectory Dir;
    [[maybe_unused]] static const bool Made = [] {
        for (const TChange& Case : Changes()) {
            const std::string Path = Dir.Path() + Case.Name + "/";
            std::filesystem::create_directories(Path + "Sub");
            CopyFile(ProgramDirectory() + "GoodPkg.bpl", Path + "Pkg.bpl");
            CopyFile(ProgramDirectory() + "GoodPkg.bpl", Path + "Sub/Pkg.bpl");
        }
        std::filesystem::create_directory(Dir.Path() + "NoDescriptors");
        CopyFile(ProgramDirectory() + "GoodPkg.bpl", Dir.Path() + "NoDescriptors/Pkg.bpl");
        std::this_thread::sleep_for(Settled);
        return true;
    }();
    return Dir.Path();
}

class ChangedFile : public testing::TestWithParam<TChange> {
public:
    static void SetUpTestSuite() { SettledFiles(); }
};

void PrintTo(const TChange& Case, std::ostream* Out) { *Out << Case.Name; }

TEST_P(ChangedFile, IsLookedUpAndVettedAnew) {
    const TChange& Case = GetParam();
    const std::string Dir = SettledFiles() + Case.Name + "/";
    const AnsiString Asked = (Dir + Case.Asked).c_str();
    const int ModulesBefore = ModuleCount();
    for (int Round = 1; Round <= 2; ++Round) {
        const HMODULE Package = LoadPackage(Asked);
        UnloadPackage(Package);
    }
    Case.Change(Dir);
    std::string Expected = Case.Refusal;
    if (Expected.rfind("More", 0) == 0) {
        Expected.replace(Expected.find("{dir}"), 5, Dir);
        Expected.replace(Expected.find("{asked}"), 7, Asked.c_str());
    }
    for (int Round = 1; Round <= 2; ++Round) {
        try {
            UnloadPackage(LoadPackage(Asked));
            ADD_FAILURE() << "the changed file loaded, round " << Round;
        } catch (const EPackageError& E) {
            EXPECT_THAT(E.Message.c_str(), testing::HasSubstr(Expected)) << "round " << Round;
        }
    }
    EXPECT_EQ(ModuleCount(), ModulesBefore);
    EXPECT_EQ(MappedRegions("Pkg.bpl"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedFile, testing::ValuesIn(Changes()),
                         [](const testing::TestParamInfo<TChange>& Info) { return std::string(Info.param.Name); });

// A refusal is not kept: it may come from the state of the process rather than
// from the file, as when no file descriptor is left.
TEST(RefusedFile, IsNotKept) {
    const std::string File = SettledFiles() + "NoDescriptors/Pkg.bpl";
    rlimit Limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Limit), 0);
    std::vector<int> Taken;
    rlimit Low = Limit;
    Low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Low), 0);
    for (int Fd; (Fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) Taken.push_back(Fd);
    std::string Message;
    try {
        UnloadPackage(LoadPackage(File.c_str()));
    } catch (const EPackageError& E) {
        Message = E.Message.c_str();
    }
    for (const int Fd : Taken) close(Fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Limit), 0);
    EXPECT_EQ(Message, File + ": cannot be read: Too many open files");
    const HMODULE Package = LoadPackage(File.c_str());
    UnloadPackage(Package);
    EXPECT_EQ(MappedRegions("Pkg.bpl"), 0);
}

}  // namespace
