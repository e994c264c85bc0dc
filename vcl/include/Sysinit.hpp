// Unit Sysinit: what every module's start-up code shares with the run-time
// package.
#pragma once

#include "System.hpp"
#include "Windows.hpp"

namespace Sysinit {

// The program's entry, called by its start-up code with the program's handle.
typedef int (*TWinMain)(Windows::HINSTANCE Instance, Windows::HINSTANCE PrevInstance, Windows::LPSTR CmdLine,
                        int CmdShow);
// A package's library entry point, called at process attach and detach.
typedef int (*TDllEntryPoint)(Windows::HINSTANCE Instance, Windows::DWORD Reason, Windows::LPVOID Reserved);

// The program's start-up: registers the program, runs its units' initialization,
// calls the entry, unregisters the program, finalizes the units in reverse and
// returns the entry's result, which becomes the exit code. A failure that
// leaves the units or the entry is reported on standard error and gives 1.
// Instance receives the program's handle once it is registered.
VCL_PACKAGE int RunProgram(System::TLibModule* Module, Windows::HINSTANCE* Instance, TWinMain Entry, int ArgC, char** ArgV);
// A package's start-up: registers it and sends process attach.
VCL_PACKAGE void AttachPackage(System::TLibModule* Module, Windows::HINSTANCE* Instance, TDllEntryPoint Entry);
// A package's clean-up: sends process detach and unregisters it.
VCL_PACKAGE void DetachPackage(System::TLibModule* Module, Windows::HINSTANCE* Instance, TDllEntryPoint Entry);

// The handle of the program's own module, 0 before its start-up registered it.
VCL_PACKAGE Windows::HINSTANCE MainInstance();

// The units of a program, in the order of initialization; every program
// defines it in its main source.
extern const System::PackageInfoTable ProgramUnits;

}  // namespace Sysinit

// Defined by the module's start-up code: the handle of the module itself.
extern Windows::HINSTANCE HInstance;
// Defined by every program.
int WINAPI WinMain(Windows::HINSTANCE Instance, Windows::HINSTANCE PrevInstance, Windows::LPSTR CmdLine, int CmdShow);
// Defined by every package.
int WINAPI DllEntryPoint(Windows::HINSTANCE Instance, Windows::DWORD Reason, Windows::LPVOID Reserved);
