// What the system alone does, the floors of the Windows pairs: kernel32's own
// loader calls, behind plain types so that the benchmarks' code of the class
// library does not meet windows.h.
#pragma once

#include <string>

namespace Bench::System {

void* LoadModule(const std::string& Path);  // LoadLibraryExW; throws on failure
void UnloadModule(void* Module);
void* ProcAddress(void* Module, const char* Name);  // GetProcAddress
void* ProgramModule();                              // GetModuleHandleW(nullptr)
std::string ProgramDirectory();                     // of GetModuleFileNameW, with a trailing separator

}  // namespace Bench::System
