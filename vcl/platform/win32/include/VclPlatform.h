// What the modules' sources need of the platform they are built for: Windows
// DLLs and programs (PE), built with MinGW-w64 and bound by the Windows
// loader. Included by sysmac.h; installed beside the units' headers.
#pragma once

// A declaration of a module's load-time interface: exported from the module
// that defines it, and reached through the import library by the others
// (a variable through the pointer that the linker imports for it).
#define PACKAGE __declspec(dllexport)
// The run-time package's own declarations: exported from it, imported by
// every other module, so that its classes, their tables and its variables
// are its alone.
#ifdef VCL_BUILDING_RUNTIME_PACKAGE
#define VCL_PACKAGE __declspec(dllexport)
#else
#define VCL_PACKAGE __declspec(dllimport)
#endif
// Members that only the run-time package calls: a DLL exports its classes
// whole, so they are simply not marked.
#define VCL_INTERNAL

// Calling-convention marker of entry points; x86-64 Windows has one convention.
#define WINAPI

// An entry of the module's export table: a directive to the linker that
// exports the symbol under the decorated name. The linker exports global
// symbols only, so a symbol of internal linkage is made global in its object
// file (two of one name in one module would then clash at the link). A name
// exported twice by one module is refused by the linker too: the table holds
// each name once.
#define VCL_PLATFORM_EXPORT(DecoratedName, Symbol, Id)                                                   \
    namespace {                                                                                         \
    [[gnu::used, gnu::section(".text$vcl_exports")]] void VCL_CONCAT(PackageExport_, Id)() {          \
        asm(".globl %c0\n.section .drectve\n.ascii \" -export:\\\"" DecoratedName "\\\"=%c0\"\n"             \
            ".section .text$vcl_exports,\"xr\"" ::"i"(&(Symbol)));                                      \
    }                                                                                                   \
    }                                                                                                   \
    static_assert(true)
