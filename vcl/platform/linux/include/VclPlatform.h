// What the modules' sources need of the platform they are built for: ELF
// shared objects bound by the dynamic loader. Included by sysmac.h; installed
// beside the units' headers.
#pragma once

// A declaration of a module's load-time interface: importers bind to it
// through the dynamic loader. Everything else stays inside its module,
// because every module is built with hidden visibility.
#define PACKAGE __attribute__((visibility("default")))
// The same for the run-time package's own declarations.
#define VCL_PACKAGE PACKAGE
// A member of a class of the run-time package that only the run-time package
// calls: bound inside it, never through the dynamic loader.
#define VCL_INTERNAL __attribute__((visibility("hidden")))

// Calling-convention marker of entry points; the one convention of this
// platform needs no annotation.
#define WINAPI

// An entry of the module's own table of exported names, which its start-up
// code hands to the module list: "@Test_Get$qqrv" cannot be a dynamic symbol
// (the linker would read "@" as the start of a version).
#define VCL_PLATFORM_EXPORT(DecoratedName, Symbol, Id)                                                    \
    [[gnu::used, gnu::section("vcl_exports")]] static const ::System::TPackageExport VCL_CONCAT(        \
        PackageExport_, Id) = {DecoratedName, reinterpret_cast<const void*>(&(Symbol))}
