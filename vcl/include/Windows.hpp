// Unit Windows: the kernel's module services.
#pragma once

#include "System.hpp"

namespace Vcl {
struct TResourceEntry;
}

namespace Windows {

typedef System::HINST HMODULE;
typedef HMODULE HINSTANCE;
typedef int BOOL;
typedef unsigned long DWORD;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void (*FARPROC)();

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;
constexpr int SW_SHOWDEFAULT = 10;

// The address under which the module exports exactly this name, or null.
VCL_PACKAGE void* GetProcAddress(HMODULE Module, LPCSTR ProcName);
// The module's full file name, cut to fit Size and zero-terminated; returns
// the number of characters stored, 0 for an unknown module. The program's own
// module gives the executable's path.
VCL_PACKAGE DWORD GetModuleFileNameA(HMODULE Module, LPSTR Filename, DWORD Size);
// The module whose image holds the address, or 0.
VCL_PACKAGE HMODULE FindModuleOf(const void* Address);

// The number of the calling thread (System::MainThreadID is the main one's).
VCL_PACKAGE DWORD GetCurrentThreadId();

// Resources of a module, read from the module's own image.
typedef const Vcl::TResourceEntry* HRSRC;
typedef const void* HGLOBAL;
constexpr int RT_ICON = 3;
constexpr int RT_RCDATA = 10;
constexpr int RT_GROUP_ICON = 14;
constexpr int RT_VERSION = 16;

VCL_PACKAGE HRSRC FindResourceA(HMODULE Module, LPCSTR Name, int Type);
VCL_PACKAGE HGLOBAL LoadResource(HMODULE Module, HRSRC ResInfo);
VCL_PACKAGE const void* LockResource(HGLOBAL ResData);
VCL_PACKAGE DWORD SizeofResource(HMODULE Module, HRSRC ResInfo);

}  // namespace Windows

using namespace Windows;
