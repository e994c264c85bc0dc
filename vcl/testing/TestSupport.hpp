// Helpers shared by the tests of every module.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "System.hpp"
#include "platform/ChildProcess.hpp"

namespace System {
// Lets GoogleTest print texts in its messages.
inline void PrintTo(const AnsiString& S, std::ostream* Out) { *Out << '"' << S.c_str() << '"'; }
}  // namespace System

namespace Vcl::Testing {

// Runs the program's GoogleTest tests with its command line; for WinMain.
int RunGoogleTests();

// The directory of the running test program: where every module is built.
std::string ProgramDirectory();
// The file name of the program built as Name: with the system's suffix of
// programs, if it has one.
std::string ProgramFile(const std::string& Name);
// Text as a program wrote it to a stream, with its lines ended by "\n" alone
// (a program's standard streams end them with "\r\n" on some systems).
std::string WithNewlines(const std::string& Text);
// The number of regions of the process's memory that map a file whose name
// ends with FileName; 0 when it is not mapped.
int MappedRegions(const std::string& FileName);
// All regions of the process's memory.
int AllMappedRegions();
// The regions that map a file; unlike the anonymous ones, the allocator does
// not move them about.
int FileMappedRegions();

// The bytes of the heap in use, from whichever allocator the build has
// (glibc's, or the one of the sanitizers that replaces it).
std::size_t HeapInUse();

// Calls the function that the module exports under Name, of no arguments,
// for its int; throws std::runtime_error when it exports none.
int CallExport(System::HINST Module, const char* Name);

// The entries of the module list.
int ModuleCount();
// The loaded module whose file is called FileName (no directory), or 0.
System::HINST LoadedModule(const std::string& FileName);
// The entries of the module list whose module is no longer mapped in the
// process (its file, or what the entry points into), each told by its handle
// and file. Empty after every unload: RunGoogleTests checks it after each test.
std::vector<std::string> EntriesOfUnmappedModules();
// Bytes shown as text: printable ASCII as it is, every other byte as \xNN.
std::string Escaped(std::string_view Bytes);
inline std::string Escaped(const System::AnsiString& Text) {
    return Escaped(std::string_view(Text.c_str(), static_cast<std::size_t>(Text.Length())));
}

// A fresh directory that is removed with everything in it at the end of scope.
class TTempDirectory {
public:
    TTempDirectory();
    ~TTempDirectory();
    TTempDirectory(const TTempDirectory&) = delete;
    TTempDirectory& operator=(const TTempDirectory&) = delete;
    const std::string& Path() const { return Dir; }  // with a trailing '/'

private:
    std::string Dir;
};

void CopyFile(const std::string& From, const std::string& To);
// Runs a program to its end, or kills it once Timeout has passed; each
// NAME=VALUE of ExtraEnvironment is set over the inherited environment.
using TProgramRun = Vcl::Platform::TChildRun;
TProgramRun RunProgramFile(const std::string& Path, const std::vector<std::string>& Arguments = {},
                           const std::vector<std::string>& ExtraEnvironment = {}, int TimeoutMs = 60000,
                           const std::string& WorkingDirectory = {});
void WriteFile(const std::string& Path, const std::string& Content);

}  // namespace Vcl::Testing
