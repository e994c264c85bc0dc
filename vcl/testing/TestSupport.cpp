/*
 * Gives tests a GoogleTest entry point and ways to observe the process they run in. Module
 * questions are answered by walking the linked list from LibModuleList, and memory questions by
 * counting mapped regions through one shared template or by asking the allocator. A test can take
 * such a figure before and after an action and compare the two. The rest prepares files,
 * directories and child programs.
 */
#include "TestSupport.hpp"

#include "Windows.hpp"
#include "platform/ProcessImage.hpp"

#include <stdlib.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizers' allocator; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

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
    // The pointers are taken only once Arguments is complete: a push that reallocates it would
    // move the strings and leave earlier pointers dangling.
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
        // Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole path is compared.
        if (Path.substr(Path.rfind('/') + 1) == FileName) return M->Instance;
    }
    return 0;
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
        // The size test comes first because the subtractions below are unsigned and would wrap.
        // The '/' test makes the match a whole file name: for "a.so", "/x/a.so" counts and
        // "/x/ba.so" does not.
        return Path.size() > FileName.size() &&
               Path.compare(Path.size() - FileName.size(), FileName.size(), FileName) == 0 &&
               Path[Path.size() - FileName.size() - 1] == '/';
    });
}

int AllMappedRegions() {
    return CountRegions([](const std::string&) { return true; });
}

int FileMappedRegions() {
    return CountRegions([](const std::string& Path) { return !Path.empty() && Path.front() == '/'; });
}

std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Blocks from the arenas and blocks mapped on their own (the large ones).
    const struct mallinfo2 Info = mallinfo2();
    return Info.uordblks + Info.hblkhd;
#endif
}

TTempDirectory::TTempDirectory() {
    std::string Template = (std::filesystem::temp_directory_path() / "dorv-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so Template then holds the real path.
    if (!mkdtemp(Template.data())) throw std::runtime_error("cannot create a temporary directory");
    Dir = Template + "/";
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
