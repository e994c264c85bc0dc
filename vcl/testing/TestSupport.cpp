#include "TestSupport.hpp"

#include "Windows.hpp"
#include "platform/DynamicLoader.hpp"
#include "platform/FilePaths.hpp"
#include "platform/ProcessImage.hpp"
#include "text/Cp1251.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Vcl::Testing {

namespace {

// Whatever a test loaded and unloaded, the module list may not keep an entry
// of a module whose image is gone: a walk would lead into nothing. Runs before
// the result of the test is printed (listeners hear of a test's end in the
// reverse order of their appending).
class TModuleListCheck : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        for (const std::string& Entry : EntriesOfUnmappedModules())
            ADD_FAILURE() << "the module list holds an entry of a module that is no longer mapped: " << Entry;
    }
};

}  // namespace

int RunGoogleTests() {
    std::vector<std::string> Arguments;
    for (int I = 0; I <= System::ParamCount(); ++I) Arguments.emplace_back(System::ParamStr(I).c_str());
    std::vector<char*> ArgV;
    for (std::string& A : Arguments) ArgV.push_back(A.data());
    int ArgC = static_cast<int>(ArgV.size());
    ArgV.push_back(nullptr);  // argv ends with a null, as GoogleTest expects when it removes its flags
    testing::InitGoogleTest(&ArgC, ArgV.data());
    testing::UnitTest::GetInstance()->listeners().Append(new TModuleListCheck);
    return RUN_ALL_TESTS();
}

int ModuleCount() {
    int Count = 0;
    for (const System::TLibModule* M = System::LibModuleList; M; M = M->Next) ++Count;
    return Count;
}

System::HINST LoadedModule(const std::string& FileName) {
    for (const System::TLibModule* M = System::LibModuleList; M; M = M->Next) {
        char Buffer[4096];
        Windows::GetModuleFileNameA(M->Instance, Buffer, sizeof Buffer);
        if (Vcl::Platform::PathFileName(Buffer) == FileName) return M->Instance;
    }
    return 0;
}

std::vector<std::string> EntriesOfUnmappedModules() {
    const std::vector<Vcl::Platform::TMappedRegion> Regions = Vcl::Platform::MappedRegions();
    // The kernel names a mapped file that was removed since with a suffix.
    const auto OfFile = [](const Vcl::Platform::TMappedRegion& Region, const std::string& File) {
        return Region.Path == File || Region.Path == File + " (deleted)";
    };
    const auto Maps = [&](const std::string& File) {
        return std::any_of(Regions.begin(), Regions.end(), [&](const auto& Region) { return OfFile(Region, File); });
    };
    const auto Holds = [&](const void* Address, const std::string& File) {
        const auto At = reinterpret_cast<std::uintptr_t>(Address);
        return std::any_of(Regions.begin(), Regions.end(), [&](const auto& Region) {
            return Region.Start <= At && At < Region.End && OfFile(Region, File);
        });
    };
    std::vector<std::string> Found;
    for (const System::TLibModule* M = System::LibModuleList; M; M = M->Next) {
        char Buffer[4096];
        const DWORD Length = Windows::GetModuleFileNameA(M->Instance, Buffer, sizeof Buffer);
        const std::string File = Vcl::Cp1251ToUtf8(std::string_view(Buffer, Length));
        bool Mapped = Length > 0 && Maps(File);
        for (const void* Inside :
             {static_cast<const void*>(M->ExportsBegin), static_cast<const void*>(M->ResourcesBegin)})
            if (Mapped && Inside && !Holds(Inside, File)) Mapped = false;
        if (!Mapped) Found.push_back("handle " + std::to_string(M->Instance) + ", " + (Length ? File : "no file"));
    }
    return Found;
}

std::string Escaped(std::string_view Bytes) {
    std::string Out;
    for (const char Byte : Bytes) {
        // Where char is signed, a byte such as 0xC8 would be negative and print as FFFFFFC8. The
        // backslash is escaped too, as \x5C, so that the output can be read back in one way only.
        const auto C = static_cast<unsigned char>(Byte);
        if (C >= 0x20 && C < 0x7F && C != '\\') {
            Out += Byte;
        } else {
            char Code[8];
            std::snprintf(Code, sizeof Code, "\\x%02X", C);
            Out += Code;
        }
    }
    return Out;
}

std::string ProgramDirectory() { return Vcl::Platform::ExecutableDirectory(); }

std::string ProgramFile(const std::string& Name) { return Name + VCL_TEST_PROGRAM_SUFFIX; }

std::string WithNewlines(const std::string& Text) {
    std::string Out;
    for (std::size_t I = 0; I < Text.size(); ++I)
        if (!(Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n')) Out += Text[I];
    return Out;
}


int CallExport(System::HINST Module, const char* Name) {
    // The cast is unchecked: the export must really be a function of no arguments that returns
    // int.
    auto* Function = reinterpret_cast<int (*)()>(Windows::GetProcAddress(Module, Name));
    if (!Function) throw std::runtime_error(std::string("no export ") + Name);
    return Function();
}

namespace {

template <class Predicate>
int CountRegions(Predicate Matches) {
    int Count = 0;
    for (const Vcl::Platform::TMappedRegion& Region : Vcl::Platform::MappedRegions())
        if (Matches(Region.Path)) ++Count;
    return Count;
}

}  // namespace

int MappedRegions(const std::string& FileName) {
    return CountRegions([&](const std::string& Path) {
        return Path.size() > FileName.size() && Vcl::Platform::PathFileName(Path) == FileName;
    });
}

int AllMappedRegions() {
    return CountRegions([](const std::string&) { return true; });
}

int FileMappedRegions() {
    // The system's own regions are named in brackets ("[heap]"); files by their path.
    return CountRegions([](const std::string& Path) { return !Path.empty() && Path.front() != '['; });
}

std::size_t HeapInUse() { return Platform::HeapInUse(); }

TTempDirectory::TTempDirectory() {
    // A name of its own, made where no other process can have made it first.
    std::random_device Entropy;
    std::mt19937_64 Random(Entropy());
    for (int Try = 0; Try < 100; ++Try) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "dorv-test-%012llx", static_cast<unsigned long long>(Random() & 0xffffffffffffULL));
        const std::filesystem::path Path = std::filesystem::temp_directory_path() / Name;
        std::error_code Error;
        if (std::filesystem::create_directory(Path, Error)) {
            // The owner's alone: it may serve as a runtime directory.
            std::filesystem::permissions(Path, std::filesystem::perms::owner_all, Error);
            Dir = Path.generic_string() + "/";
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TTempDirectory::~TTempDirectory() {
    std::error_code Ignored;
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(Dir, Ignored);
}

void CopyFile(const std::string& From, const std::string& To) {
    std::filesystem::copy_file(From, To, std::filesystem::copy_options::overwrite_existing);
}

void WriteFile(const std::string& Path, const std::string& Content) {
    std::ofstream Out(Path, std::ios::binary);
    Out << Content;
    if (!Out) throw std::runtime_error("cannot write " + Path);
}

}  // namespace Vcl::Testing

namespace Vcl::Testing {

TProgramRun RunProgramFile(const std::string& Path, const std::vector<std::string>& Arguments,
                           const std::vector<std::string>& ExtraEnvironment, int TimeoutMs,
                           const std::string& WorkingDirectory) {
    return Vcl::Platform::RunChild(Path, Arguments, ExtraEnvironment, TimeoutMs, WorkingDirectory);
}

}  // namespace Vcl::Testing
