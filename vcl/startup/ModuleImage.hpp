// What a module's start-up code tells the module list about its own image: the
// bounds of its table of exported names and of its resource section. The
// linker defines these symbols in every module that has such a section.
#pragma once

#include "System.hpp"

extern "C" {
extern const System::TPackageExport __start_vcl_exports[] __attribute__((weak, visibility("hidden")));
extern const System::TPackageExport __stop_vcl_exports[] __attribute__((weak, visibility("hidden")));
extern const unsigned char __start_vcl_resources[] __attribute__((weak, visibility("hidden")));
extern const unsigned char __stop_vcl_resources[] __attribute__((weak, visibility("hidden")));
}

inline System::TLibModule DescribeThisModule(const System::PackageInfoTable* Units) {
    System::TLibModule Module{};
    Module.ExportsBegin = __start_vcl_exports;
    Module.ExportsEnd = __stop_vcl_exports;
    Module.ResourcesBegin = __start_vcl_resources;
    Module.ResourcesEnd = __stop_vcl_resources;
    Module.Units = Units;
    return Module;
}
