#include "SystemCalls.hpp"

#include <windows.h>

#include <stdexcept>

namespace Bench::System {

namespace {

std::wstring Wide(const std::string& Text) {
    std::wstring Result(MultiByteToWideChar(CP_UTF8, 0, Text.data(), int(Text.size()), nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), int(Text.size()), Result.data(), int(Result.size()));
    return Result;
}

}  // namespace

// The same search as LoadPackage's: the file's own directory for what it
// requires, then the program's and the system's.
void* LoadModule(const std::string& Path) {
    HMODULE Module = LoadLibraryExW(Wide(Path).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                        LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!Module) throw std::runtime_error("LoadLibraryExW failed for " + Path);
    return Module;
}

void UnloadModule(void* Module) { FreeLibrary(static_cast<HMODULE>(Module)); }

void* ProcAddress(void* Module, const char* Name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Module), Name));
}

void* ProgramModule() { return GetModuleHandleW(nullptr); }

std::string ProgramDirectory() {
    wchar_t Path[MAX_PATH];
    const DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
    std::wstring Directory(Path, Length);
    Directory.resize(Directory.find_last_of(L"\\/") + 1);
    std::string Result(WideCharToMultiByte(CP_UTF8, 0, Directory.data(), int(Directory.size()), nullptr, 0, nullptr,
                                           nullptr),
                       '\0');
    WideCharToMultiByte(CP_UTF8, 0, Directory.data(), int(Directory.size()), Result.data(), int(Result.size()), nullptr,
                        nullptr);
    return Result;
}

}  // namespace Bench::System
