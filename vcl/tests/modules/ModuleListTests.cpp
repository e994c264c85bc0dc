// The module list and what it tells about each module.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Sysinit.hpp"
#include "Sysutils.hpp"
#include "TestSupport.hpp"
#include "Windows.hpp"

PACKAGE int FixtureAnswer();  // from LinkedPkg.bpl, bound at load time

namespace {

using Vcl::Testing::ProgramDirectory;
using Vcl::Testing::ProgramFile;

// An unknown handle gives an empty text, because GetModuleFileNameA then leaves an empty string in
// the buffer, as its own test below checks.
std::string FileNameOf(HMODULE Module) {
    char Buffer[4096];
    GetModuleFileNameA(Module, Buffer, sizeof Buffer);
    return Buffer;
}

// Walks the module list and compares full paths exactly, case included. The result is 0 when no
// module matches, so a misspelt path shows up as a missing module.
HMODULE ModuleNamed(const std::string& Path) {
    for (const TLibModule* M = LibModuleList; M; M = M->Next)
        if (FileNameOf(M->Instance) == Path) return M->Instance;
    return 0;
}

TEST(ModuleList, HoldsEveryModuleOfTheProcessNewestFirst) {
    ASSERT_EQ(FixtureAnswer(), 42);
    std::vector<std::string> Files;
    std::set<HMODULE> Handles;
    for (const TLibModule* M = LibModuleList; M; M = M->Next) {
        EXPECT_GT(M->Instance, 32);
        Handles.insert(M->Instance);
        Files.push_back(FileNameOf(M->Instance));
    }
    const std::string Dir = ProgramDirectory();
    ASSERT_EQ(Files.size(), 3u);
    EXPECT_EQ(Handles.size(), 3u);
    // Dependencies start first, so the program registered last.
    EXPECT_EQ(Files[0], Dir + ProgramFile("vcl_modules_tests"));
    EXPECT_EQ(Files[1], Dir + "LinkedPkg.bpl");
    EXPECT_EQ(Files[2], Dir + "Vcl50.bpl");
    EXPECT_EQ(LibModuleList->Instance, HInstance);
    EXPECT_EQ(Sysinit::MainInstance(), HInstance);
}

TEST(GetProcAddress, FindsExactlyTheExportedNameOfThatModule) {
    const HMODULE Linked = ModuleNamed(ProgramDirectory() + "LinkedPkg.bpl");
    const HMODULE Runtime = ModuleNamed(ProgramDirectory() + "Vcl50.bpl");
    ASSERT_NE(Linked, 0);
    // The lookup goes by the exported spelling and returns a bare address. The cast has to match
    // the function's real signature, as nothing checks it.
    auto* Answer = reinterpret_cast<int (*)()>(GetProcAddress(Linked, "@Answer$qqrv"));
    ASSERT_NE(Answer, nullptr);
    EXPECT_EQ(Answer(), 42);
    // Near misses: another case, a name cut short, a trailing blank, the empty name and one
    // character too many. None may be taken for the real name.
    for (const char* Near : {"@answer$qqrv", "@Answer", "Answer", "@Answer$qqrv ", "", "@Answer$qqrvx"})
        EXPECT_EQ(GetProcAddress(Linked, Near), nullptr) << Near;
    EXPECT_EQ(GetProcAddress(Linked, nullptr), nullptr);
    // Each module answers for its own names only.
    EXPECT_NE(GetProcAddress(Runtime, "@@Forms@Initialize"), nullptr);
    EXPECT_EQ(GetProcAddress(Linked, "@@Forms@Initialize"), nullptr);
    EXPECT_EQ(GetProcAddress(Runtime, "@Answer$qqrv"), nullptr);
    // Zero, small, negative and extreme values must give null like any other handle that belongs
    // to no module.
    for (HMODULE Unknown : {0, 1, 32, -1, INT_MAX, INT_MIN})
        EXPECT_EQ(GetProcAddress(Unknown, "@Answer$qqrv"), nullptr);
    // A variable is exported by its address.
    auto* Attached = static_cast<int*>(GetProcAddress(Linked, "_AttachCount"));
    ASSERT_NE(Attached, nullptr);
    EXPECT_EQ(*Attached, 1);  // its library entry point saw process attach once
}

// A module's own lookup of a name through the module list: the first module,
// newest first, that exports it.
void* FindInModules(const char* Name) {
    for (const TLibModule* M = LibModuleList; M; M = M->Next)
        if (void* Address = GetProcAddress(M->Instance, Name)) return Address;
    return nullptr;
}

// The address of the first row of the name in the module's table of exports.
// A module without a table of its own (a PE module, whose exports the
// system's loader keeps) answers through the loader: its own answer is then
// all there is to compare.
const void* FirstRow(HMODULE Module, const char* Name) {
    for (const TLibModule* M = LibModuleList; M; M = M->Next)
        if (M->Instance == Module) {
            if (M->ExportsBegin == M->ExportsEnd) return GetProcAddress(Module, Name);
            for (const TPackageExport* E = M->ExportsBegin; E < M->ExportsEnd; ++E)
                if (E->Name && std::string(E->Name) == Name) return E->Address;
        }
    return nullptr;
}

// GoodPkg.bpl, TwinPkg.bpl, NameTwice.bpl and LinkedPkg.bpl all export
// "@Answer$qqrv" (NameTwice.bpl in two rows, of two functions: the first row
// counts). Whatever is loaded and unloaded, the walk finds the newest of them,
// a module still answers for itself only, and a name that only the oldest
// module exports is still found behind them all.
TEST(ModuleList, AWalkFindsTheNewestModuleThatExportsTheName) {
    const HMODULE Linked = ModuleNamed(ProgramDirectory() + "LinkedPkg.bpl");
    const HMODULE Runtime = ModuleNamed(ProgramDirectory() + "Vcl50.bpl");
    struct TStep {
        const char* Load;    // or null
        const char* Unload;  // or null
        const char* Answers;
    };
    const TStep Steps[] = {
        {"GoodPkg.bpl", nullptr, "GoodPkg.bpl"},   {"TwinPkg.bpl", nullptr, "TwinPkg.bpl"},
        {nullptr, "TwinPkg.bpl", "GoodPkg.bpl"},   {"TwinPkg.bpl", nullptr, "TwinPkg.bpl"},
        {nullptr, "GoodPkg.bpl", "TwinPkg.bpl"},   {"NameTwice.bpl", nullptr, "NameTwice.bpl"},
        {nullptr, "NameTwice.bpl", "TwinPkg.bpl"}, {nullptr, "TwinPkg.bpl", "LinkedPkg.bpl"},
    };
    std::map<std::string, HMODULE> Loaded = {{"LinkedPkg.bpl", Linked}};
    for (const TStep& Step : Steps) {
        if (Step.Load) Loaded[Step.Load] = LoadPackage(Step.Load);
        if (Step.Unload) {
            UnloadPackage(Loaded[Step.Unload]);
            Loaded.erase(Step.Unload);
        }
        SCOPED_TRACE(std::string("then ") + Step.Answers + " answers");
        const HMODULE Expected = Loaded.at(Step.Answers);
        void* Address = FindInModules("@Answer$qqrv");
        EXPECT_EQ(FindModuleOf(Address), Expected);
        EXPECT_EQ(Address, FirstRow(Expected, "@Answer$qqrv"));
        for (const auto& [File, Module] : Loaded)
            EXPECT_EQ(GetProcAddress(Module, "@Answer$qqrv"), FirstRow(Module, "@Answer$qqrv")) << File;
        EXPECT_EQ(FindModuleOf(FindInModules("@@Forms@Initialize")), Runtime);
        EXPECT_EQ(FindInModules("@Nowhere$qqrv"), nullptr);
    }
}

// Kept is Size - 1 when the name is cut, since the closing zero takes one place: size 10 keeps 9
// characters. A size equal to the name's length still loses the last one; one more holds it whole.
struct TBufferCase {
    DWORD Size;
    std::size_t Kept;  // characters of the name kept, SIZE_MAX for all
};

TEST(GetModuleFileNameA, CutsTheNameToFitAndTerminatesIt) {
    const std::string Full = ProgramDirectory() + ProgramFile("vcl_modules_tests");
    const std::vector<TBufferCase> Cases = {
        {1, 0},
        {2, 1},
        {10, 9},
        {static_cast<DWORD>(Full.size()), Full.size() - 1},
        {static_cast<DWORD>(Full.size() + 1), SIZE_MAX},
        {254, SIZE_MAX},
    };
    for (const auto& C : Cases) {
        std::vector<char> Buffer(C.Size + 8, 'x');
        const DWORD Stored = GetModuleFileNameA(HInstance, Buffer.data(), C.Size);
        const std::string Expected = C.Kept == SIZE_MAX ? Full : Full.substr(0, C.Kept);
        EXPECT_EQ(Stored, Expected.size()) << C.Size;
        EXPECT_EQ(std::string(Buffer.data()), Expected) << C.Size;
        EXPECT_EQ(Buffer[C.Size], 'x') << "wrote past the buffer of " << C.Size;
    }
    char Untouched[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetModuleFileNameA(HInstance, Untouched, 0), 0u);
    EXPECT_EQ(Untouched[0], 'x');
    char Buffer[16] = "x";
    EXPECT_EQ(GetModuleFileNameA(12345, Buffer, sizeof Buffer), 0u);
    EXPECT_STREQ(Buffer, "");
}

TEST(FindModuleOf, TellsWhichModuleHoldsAnAddress) {
    static int InTheProgram;
    int OnTheStack = 0;
    EXPECT_EQ(FindModuleOf(&InTheProgram), HInstance);
    // The code of a package bound at load time: where its export leads (a
    // call of FixtureAnswer may go through a stub of the program's own).
    const HMODULE Linked = ModuleNamed(ProgramDirectory() + "LinkedPkg.bpl");
    ASSERT_EQ(FixtureAnswer(), 42);
    EXPECT_EQ(FindModuleOf(reinterpret_cast<const void*>(GetProcAddress(Linked, "@Answer$qqrv"))), Linked);
    EXPECT_EQ(FindModuleOf(reinterpret_cast<const void*>(&GetProcAddress)),
              ModuleNamed(ProgramDirectory() + "Vcl50.bpl"));
    EXPECT_EQ(FindModuleOf(&OnTheStack), 0);
    EXPECT_EQ(FindModuleOf(nullptr), 0);
}

TEST(FindResource, ReadsAModulesResourcesByTypeAndName) {
    const HMODULE Linked = ModuleNamed(ProgramDirectory() + "LinkedPkg.bpl");
    // Asked for in small letters on purpose: the name is matched without regard to case.
    HRSRC Info = FindResourceA(Linked, "packageoptions", RT_RCDATA);
    ASSERT_NE(Info, nullptr);
    ASSERT_EQ(SizeofResource(Linked, Info), 4u);
    const auto* Bytes = static_cast<const unsigned char*>(LockResource(LoadResource(Linked, Info)));
    // The bytes are put together lowest first, so 48 is stored as 30 00 00 00 in hexadecimal.
    EXPECT_EQ(Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | Bytes[3] << 24, 48);
    // The name exists under RT_RCDATA, so null here shows that the type has to match too.
    EXPECT_EQ(FindResourceA(Linked, "PACKAGEOPTIONS", RT_VERSION), nullptr);
    EXPECT_EQ(FindResourceA(Linked, "NOSUCH", RT_RCDATA), nullptr);
    EXPECT_EQ(FindResourceA(HInstance, "PACKAGEINFO", RT_RCDATA), nullptr);  // the test program has none
    EXPECT_EQ(FindResourceA(0, "PACKAGEINFO", RT_RCDATA), nullptr);
}

}  // namespace
