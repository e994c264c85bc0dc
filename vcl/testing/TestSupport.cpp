#include "TestSupport.hpp"

#include "Windows.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Vcl::Testing {

int RunGoogleTests() {
    std::vector<std::string> Arguments;
    for (int I = 0; I <= System::ParamCount(); ++I) Arguments.emplace_back(System::ParamStr(I).c_str());
    std::vector<char*> ArgV;
    for (std::string& A : Arguments) ArgV.push_back(A.data());
    int ArgC = static_cast<int>(ArgV.size());
    ArgV.push_back(nullptr);  // argv ends with a null, as GoogleTest expects when it removes its flags
    testing::InitGoogleTest(&ArgC, ArgV.data());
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
        const std::string Path = Buffer;
        if (Path.substr(Path.rfind('/') + 1) == FileName) return M->Instance;
    }
    return 0;
}

std::string Escaped(std::string_view Bytes) {
    std::string Out;
    for (const char Byte : Bytes) {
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

std::string ProgramDirectory() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

namespace {

template <class Predicate>
int CountMaps(Predicate Matches) {
    std::ifstream Maps("/proc/self/maps");
    int Count = 0;
    for (std::string Line; std::getline(Maps, Line);)
        if (Matches(Line)) ++Count;
    return Count;
}

}  // namespace

int MappedRegions(const std::string& FileName) {
    return CountMaps([&](const std::string& Line) {
        return Line.size() >= FileName.size() && Line.compare(Line.size() - FileName.size(), FileName.size(), FileName) == 0 &&
               (Line.size() == FileName.size() || Line[Line.size() - FileName.size() - 1] == '/');
    });
}

int AllMappedRegions() {
    return CountMaps([](const std::string&) { return true; });
}

int FileMappedRegions() {
    return CountMaps([](const std::string& Line) { return Line.find(" /") != std::string::npos; });
}

TTempDirectory::TTempDirectory() {
    std::string Template = (std::filesystem::temp_directory_path() / "dorv-test-XXXXXX").string();
    if (!mkdtemp(Template.data())) throw std::runtime_error("cannot create a temporary directory");
    Dir = Template + "/";
}

TTempDirectory::~TTempDirectory() {
    std::error_code Ignored;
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
