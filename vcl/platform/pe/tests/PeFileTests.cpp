// The reader of Windows module files against crafted files: one small DLL
// made here byte by byte, and one row for each way of damaging it, with what
// the reader must say of it. Under Windows each row also goes to the system's
// loader, whose answer (loaded or refused) must be the one the row gives:
// the reader's verdicts are the loader's.
#include "platform/pe/PeFile.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#endif

namespace {

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& B, std::size_t At, std::uint16_t V) {
    B[At] = static_cast<unsigned char>(V);
    B[At + 1] = static_cast<unsigned char>(V >> 8);
}
void Put32(Bytes& B, std::size_t At, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) B[At + I] = static_cast<unsigned char>(V >> (8 * I));
}
void Put64(Bytes& B, std::size_t At, std::uint64_t V) {
    for (int I = 0; I < 8; ++I) B[At + I] = static_cast<unsigned char>(V >> (8 * I));
}
void PutText(Bytes& B, std::size_t At, const char* Text) { std::memcpy(&B[At], Text, std::strlen(Text) + 1); }

// Where the parts of the sample lie.
constexpr std::size_t PeHeader = 0x40, Coff = PeHeader + 4, Optional = Coff + 20, Sections = Optional + 0xF0;
constexpr std::size_t TextRaw = 0x200, DataRaw = 0x400, FileSize = 0x600;
constexpr std::uint32_t TextRva = 0x1000, DataRva = 0x2000;
// Inside the data section: the export directory, then the import directory.
constexpr std::size_t Exports = DataRaw, Imports = DataRaw + 0x100;

std::uint32_t DataRvaOf(std::size_t Raw) { return static_cast<std::uint32_t>(DataRva + (Raw - DataRaw)); }

// A 64-bit DLL with a procedure "Answer" that returns 42 and one import of
// kernel32.dll's GetTickCount, with the import module's name and the imported
// name given.
Bytes Sample(const char* ImportModule = "KERNEL32.dll", const char* ImportName = "GetTickCount") {
    Bytes B(FileSize, 0);
    Put16(B, 0, 0x5A4D);
    Put32(B, 0x3C, PeHeader);
    Put32(B, PeHeader, 0x00004550);
    Put16(B, Coff, 0x8664);            // x86-64
    Put16(B, Coff + 2, 2);             // two sections
    Put16(B, Coff + 16, 0xF0);         // the optional header's size
    Put16(B, Coff + 18, 0x2022);       // a DLL, executable, large addresses
    Put16(B, Optional, 0x20B);         // PE32+
    Put32(B, Optional + 4, 0x200);     // size of code
    Put32(B, Optional + 8, 0x200);     // size of initialized data
    Put32(B, Optional + 20, TextRva);  // base of code
    Put64(B, Optional + 24, 0x6F000000);
    Put32(B, Optional + 32, 0x1000);  // section alignment
    Put32(B, Optional + 36, 0x200);   // file alignment
    Put16(B, Optional + 40, 6);       // operating system 6.0
    Put16(B, Optional + 48, 6);       // subsystem 6.0
    Put32(B, Optional + 56, 0x3000);  // size of the image
    Put32(B, Optional + 60, 0x200);   // size of the headers
    Put16(B, Optional + 68, 3);       // console subsystem
    Put64(B, Optional + 72, 0x100000);
    Put64(B, Optional + 80, 0x1000);
    Put64(B, Optional + 88, 0x100000);
    Put64(B, Optional + 96, 0x1000);
    Put32(B, Optional + 108, 16);  // data directories
    Put32(B, Optional + 112, DataRvaOf(Exports));
    Put32(B, Optional + 116, 0x100);
    Put32(B, Optional + 120, DataRvaOf(Imports));
    Put32(B, Optional + 124, 40);

    const auto Section = [&](std::size_t At, const char* Name, std::uint32_t Rva, std::size_t Raw, std::uint32_t Flags) {
        std::memcpy(&B[At], Name, std::strlen(Name));
        Put32(B, At + 8, 0x200);   // virtual size
        Put32(B, At + 12, Rva);
        Put32(B, At + 16, 0x200);  // size in the file
        Put32(B, At + 20, static_cast<std::uint32_t>(Raw));
        Put32(B, At + 36, Flags);
    };
    Section(Sections, ".text", TextRva, TextRaw, 0x60000020);           // code, executable, readable
    Section(Sections + 40, ".data", DataRva, DataRaw, 0xC0000040);      // initialized data, readable, writable
    const unsigned char Answer[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 42; ret
    std::memcpy(&B[TextRaw], Answer, sizeof Answer);

    // The export directory: one function, one name.
    Put32(B, Exports + 12, DataRvaOf(Exports + 0x60));  // the module's name
    Put32(B, Exports + 16, 1);                          // ordinal base
    Put32(B, Exports + 20, 1);
    Put32(B, Exports + 24, 1);
    Put32(B, Exports + 28, DataRvaOf(Exports + 0x40));  // addresses
    Put32(B, Exports + 32, DataRvaOf(Exports + 0x48));  // names
    Put32(B, Exports + 36, DataRvaOf(Exports + 0x50));  // ordinals of the names
    Put32(B, Exports + 0x40, TextRva);
    Put32(B, Exports + 0x48, DataRvaOf(Exports + 0x70));
    PutText(B, Exports + 0x60, "Sample.dll");
    PutText(B, Exports + 0x70, "Answer");

    // The import directory: one module, one name; the lookup table and the
    // address table (which the loader fills) of one entry each, then a zero.
    const std::size_t Lookup = Imports + 0x40, Addresses = Imports + 0x50, Hint = Imports + 0x60,
                      Module = Imports + 0xA0;
    Put32(B, Imports, DataRvaOf(Lookup));
    Put32(B, Imports + 12, DataRvaOf(Module));
    Put32(B, Imports + 16, DataRvaOf(Addresses));
    Put64(B, Lookup, DataRvaOf(Hint));
    Put64(B, Addresses, DataRvaOf(Hint));
    PutText(B, Hint + 2, ImportName);
    PutText(B, Module, ImportModule);
    return B;
}

enum class TLoader { Loads, Refuses, WineLoads, WineCrashes };

struct TCase {
    const char* Name;
    std::function<void(Bytes&)> Damage;
    Vcl::Pe::TPeFile::TKind Kind;  // what the reader says
    const char* Problem;           // a part of the reader's problem; "" when none
    TLoader Loader;                // what the system's loader does with it; WineLoads, WineCrashes: what
                                   // Wine does, while what Windows does is not known here
};

const TCase Cases[] = {
    {"Sound", [](Bytes&) {}, Vcl::Pe::TPeFile::Library, "", TLoader::Loads},
    {"Empty", [](Bytes& B) { B.clear(); }, Vcl::Pe::TPeFile::NotPe, "no MZ header", TLoader::Refuses},
    {"Text", [](Bytes& B) { B.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, Vcl::Pe::TPeFile::NotPe, "no MZ header", TLoader::Refuses},
    {"NoPeSignature", [](Bytes& B) { B[PeHeader] = 'X'; }, Vcl::Pe::TPeFile::NotPe, "no PE header", TLoader::Refuses},
    {"NewHeaderPastTheEnd", [](Bytes& B) { Put32(B, 0x3C, 0x10000); }, Vcl::Pe::TPeFile::NotPe, "no PE header", TLoader::Refuses},
    {"CutInTheHeaders", [](Bytes& B) { B.resize(Optional + 8); }, Vcl::Pe::TPeFile::Damaged, "optional header",
     TLoader::Refuses},
    {"CutInTheSectionTable", [](Bytes& B) { B.resize(Sections + 50); }, Vcl::Pe::TPeFile::Damaged, "section table",
     TLoader::Refuses},
    // Wine maps what the file lacks as zeros (and so loads a module without
    // its exports); the reader refuses it, so that LoadPackage never hands
    // it to the loader.
    {"CutInASection", [](Bytes& B) { B.resize(DataRaw + 0x10); }, Vcl::Pe::TPeFile::Damaged, "section", TLoader::WineLoads},
    {"ThirtyTwoBit", [](Bytes& B) { Put16(B, Coff, 0x14C); }, Vcl::Pe::TPeFile::WrongMachine, "64-bit", TLoader::Refuses},
    {"Pe32Header", [](Bytes& B) { Put16(B, Optional, 0x10B); }, Vcl::Pe::TPeFile::WrongMachine, "64-bit", TLoader::Refuses},
    {"AProgram", [](Bytes& B) { Put16(B, Coff + 18, 0x0022); }, Vcl::Pe::TPeFile::Program, "", TLoader::Loads},
    // Wine's loader reads outside the image for these and crashes the process
    // (the export directory when the name is asked for): the reader refuses
    // them, so that LoadPackage never hands them to the loader.
    {"ImportsOutsideTheFile", [](Bytes& B) { Put32(B, Optional + 120, 0x9000); }, Vcl::Pe::TPeFile::Damaged,
     "import directory", TLoader::WineCrashes},
    {"ImportedNameOutsideTheFile", [](Bytes& B) { Put64(B, Imports + 0x40, 0x7000); }, Vcl::Pe::TPeFile::Damaged,
     "a name imported", TLoader::WineCrashes},
    {"ExportsOutsideTheFile", [](Bytes& B) { Put32(B, Optional + 112, 0x9000); }, Vcl::Pe::TPeFile::Damaged,
     "export directory", TLoader::WineCrashes},
};

void PrintTo(const TCase& Case, std::ostream* Out) { *Out << Case.Name; }

class PeFileTest : public ::testing::TestWithParam<TCase> {};

TEST_P(PeFileTest, ReaderSaysWhatTheFileIs) {
    Bytes File = Sample();
    GetParam().Damage(File);
    const Vcl::Pe::TPeFile Read = Vcl::Pe::ReadPeFile(File.data(), File.size());
    EXPECT_EQ(Read.Kind, GetParam().Kind) << Read.Problem;
    EXPECT_NE(Read.Problem.find(GetParam().Problem), std::string::npos) << Read.Problem;
    if (Read.Kind == Vcl::Pe::TPeFile::Library || Read.Kind == Vcl::Pe::TPeFile::Program) {
        ASSERT_EQ(Read.Imports.size(), 1u);
        EXPECT_EQ(Read.Imports[0].Module, "KERNEL32.dll");
        EXPECT_EQ(Read.Imports[0].Names, std::vector<std::string>{"GetTickCount"});
        EXPECT_EQ(Read.Exports, std::vector<std::string>{"Answer"});
    }
}

#ifdef _WIN32
std::wstring TemporaryFile(const std::string& Name) {
    wchar_t Folder[MAX_PATH];
    GetTempPathW(MAX_PATH, Folder);
    return std::wstring(Folder) + std::wstring(Name.begin(), Name.end()) + L".dll";
}

bool WriteFile(const std::wstring& Path, const Bytes& File) {
    FILE* Out = _wfopen(Path.c_str(), L"wb");
    if (!Out) return false;
    if (!File.empty()) std::fwrite(File.data(), 1, File.size(), Out);
    return std::fclose(Out) == 0;
}

// The file written to the temporary folder under the row's name and loaded
// by the system in a child process (this program, run with the file's path),
// since a damaged file can crash the loader; removed again.
struct TLoaded {
    bool Loaded = false;
    bool Crashed = false;
    int Answer = 0;
    DWORD Error = 0;
};

TLoaded LoadWithTheSystem(const Bytes& File, const std::string& Name) {
    const std::wstring Path = TemporaryFile(Name);
    if (!WriteFile(Path, File)) return {};
    wchar_t Self[MAX_PATH];
    GetModuleFileNameW(nullptr, Self, MAX_PATH);
    std::wstring CommandLine = L"\"" + std::wstring(Self) + L"\" --load \"" + Path + L"\"";
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Process{};
    TLoaded Result;
    if (CreateProcessW(Self, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Process)) {
        WaitForSingleObject(Process.hProcess, 30000);
        DWORD Code = 0;
        GetExitCodeProcess(Process.hProcess, &Code);
        CloseHandle(Process.hThread);
        CloseHandle(Process.hProcess);
        // The child's exit code: 1000 + the answer when it loaded, the
        // loader's error when it did not, an exception's code when it crashed.
        Result.Crashed = Code >= 0x80000000u;
        Result.Loaded = Code >= 1000 && !Result.Crashed;
        Result.Answer = Result.Loaded ? static_cast<int>(Code - 1000) : 0;
        Result.Error = Result.Loaded || Result.Crashed ? 0 : Code;
    }
    DeleteFileW(Path.c_str());
    return Result;
}

// The child's part.
int LoadInThisProcess(const wchar_t* Path) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    HMODULE Module = LoadLibraryExW(Path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!Module) return static_cast<int>(GetLastError());
    int Answer = 0;
    if (auto* Procedure = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(Module, "Answer"))))
        Answer = Procedure();
    FreeLibrary(Module);
    return 1000 + Answer;
}

// Wine's own loader, which says so.
bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_P(PeFileTest, TheSystemsLoaderAgrees) {
    const TLoader Expected = GetParam().Loader;
    if ((Expected == TLoader::WineLoads || Expected == TLoader::WineCrashes) && !UnderWine())
        GTEST_SKIP() << "known under Wine only";
    Bytes File = Sample();
    GetParam().Damage(File);
    const TLoaded Loaded = LoadWithTheSystem(File, std::string("PeFileTest") + GetParam().Name);
    EXPECT_EQ(Loaded.Crashed, Expected == TLoader::WineCrashes);
    EXPECT_EQ(Loaded.Loaded, Expected == TLoader::Loads || Expected == TLoader::WineLoads) << "error " << Loaded.Error;
    if (Loaded.Loaded && GetParam().Kind != Vcl::Pe::TPeFile::Damaged) {
        EXPECT_EQ(Loaded.Answer, 42);
    }
}

// A module that another module lacks, or a name that it does not export: the
// loader names neither, which is why the reader lists the imports. The module
// that provides is a sample of the same kind, beside the one that imports.
// Wine binds a name that a module lacks to a stub that fails when called, and
// loads the module: a package must be checked before it is loaded.
TEST(PeFileImports, TheSystemsLoaderRefusesAMissingModuleOrName) {
    const std::wstring Provider = TemporaryFile("PeProvider");
    ASSERT_TRUE(WriteFile(Provider, Sample()));
    const DWORD MissingName = UnderWine() ? 0 : DWORD{ERROR_PROC_NOT_FOUND};
    for (const auto& [Module, Name, Error] :
         {std::tuple{"PeProvider.dll", "Answer", DWORD{0}}, std::tuple{"NoSuchModule.dll", "Answer", DWORD{ERROR_MOD_NOT_FOUND}},
          std::tuple{"PeProvider.dll", "NoSuchProcedure", MissingName}}) {
        const TLoaded Loaded = LoadWithTheSystem(Sample(Module, Name), std::string("PeConsumer") + Name);
        EXPECT_EQ(Loaded.Loaded, Error == 0) << Module << "!" << Name;
        EXPECT_EQ(Loaded.Error, Error) << Module << "!" << Name;
    }
    DeleteFileW(Provider.c_str());
}
#endif

INSTANTIATE_TEST_SUITE_P(Files, PeFileTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TCase>& Info) { return std::string(Info.param.Name); });

}  // namespace

int main(int ArgC, char** ArgV) {
#ifdef _WIN32
    int Count = 0;
    wchar_t** Arguments = CommandLineToArgvW(GetCommandLineW(), &Count);
    if (Count == 3 && std::wstring(Arguments[1]) == L"--load") return LoadInThisProcess(Arguments[2]);
#endif
    ::testing::InitGoogleTest(&ArgC, ArgV);
    return RUN_ALL_TESTS();
}
