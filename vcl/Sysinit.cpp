#include "Sysinit.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "exceptions/CurrentException.hpp"
#include "platform/DynamicLoader.hpp"
#include "platform/FilePaths.hpp"
#include "platform/ProcessImage.hpp"
#include "registry/ClassRegistry.hpp"
#include "text/Cp1251.hpp"

namespace {

std::vector<std::string>& Arguments() {
    static std::vector<std::string>* Instance = new std::vector<std::string>;
    return *Instance;
}

Windows::HINSTANCE ProgramInstance = 0;

// The executable's own file name, whatever link it was started through.
std::string ProgramName() {
    const std::string Path = Vcl::Platform::ExecutablePath();
    return Vcl::Platform::PathFileName(Path);
}

// A program cannot show a failure that leaves its start-up on the screen:
// there may be none left to show it on.
void Report(const char* What) { std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), What); }

void ReportCurrentException() { Report(Vcl::DescribeCurrentException().Text.c_str()); }

}  // namespace

namespace System {

int ParamCount() { return Arguments().empty() ? 0 : static_cast<int>(Arguments().size()) - 1; }

AnsiString ParamStr(int Index) {
    if (Index < 0 || Index >= static_cast<int>(Arguments().size())) return AnsiString();
    return AnsiString(Vcl::Utf8ToCp1251(Arguments()[static_cast<std::size_t>(Index)]).c_str());
}

}  // namespace System

namespace Sysinit {

Windows::HINSTANCE MainInstance() { return ProgramInstance; }

int RunProgram(System::TLibModule* Module, Windows::HINSTANCE* Instance, TWinMain Entry, int ArgC, char** ArgV) {
    Arguments() = Vcl::Platform::ProgramArguments(ArgC, ArgV);
    System::RegisterModule(Module);
    ProgramInstance = *Instance = Module->Instance;
    // The program and the packages it is linked against have registered their
    // classes by now.
    const std::string Problem = Vcl::ClassRegistry::ProblemSince(0);
    if (!Problem.empty()) {
        Report(("its modules cannot register their classes: " + Problem).c_str());
        System::UnregisterModule(Module);
        ProgramInstance = *Instance = 0;
        return 1;
    }
    try {
        System::PackageLoad(Module->Units);
    } catch (...) {
        ReportCurrentException();
        System::UnregisterModule(Module);
        return 1;
    }
    int Result = 1;
    try {
        char CommandLine[] = "";
        Result = Entry(Module->Instance, 0, CommandLine, Windows::SW_SHOWDEFAULT);
    } catch (...) {
        ReportCurrentException();
    }
    System::UnregisterModule(Module);
    try {
        System::PackageUnload(Module->Units);
    } catch (...) {
        ReportCurrentException();
        Result = Result ? Result : 1;
    }
    ProgramInstance = *Instance = 0;
    return Result;
}

// Start-up and clean-up code runs inside the dynamic loader, which no
// exception may cross.
void AttachPackage(System::TLibModule* Module, Windows::HINSTANCE* Instance, TDllEntryPoint Entry) {
    System::RegisterModule(Module);
    *Instance = Module->Instance;
    try {
        if (Entry) Entry(Module->Instance, Windows::DLL_PROCESS_ATTACH, nullptr);
    } catch (...) {
        ReportCurrentException();
    }
}

void DetachPackage(System::TLibModule* Module, Windows::HINSTANCE* Instance, TDllEntryPoint Entry) {
    try {
        if (Entry) Entry(Module->Instance, Windows::DLL_PROCESS_DETACH, nullptr);
    } catch (...) {
        ReportCurrentException();
    }
    System::UnregisterModule(Module);
    *Instance = 0;
}

}  // namespace Sysinit
