// What a module's start-up code tells the module list about its own image.
// On ELF, the bounds of its table of exported names and of its resource
// section, which the linker defines in every module that has such a section.
// A Windows module's exports and resources are in its PE image, where the
// loader keeps them: the start-up code declares nothing of them.
#pragma once

#include "System.hpp"

#ifndef _WIN32
extern "C" {
extern const System::TPackageExport __start_vcl_exports[] __attribute__((weak, visibility("hidden")));
extern const System::TPackageExport __stop_vcl_exports[] __attribute__((weak, visibility("hidden")));
extern const unsigned char __start_vcl_resources[] __attribute__((weak, visibility("hidden")));
extern const unsigned char __stop_vcl_resources[] __attribute__((weak, visibility("hidden")));
}
#endif

inline System::TLibModule DescribeThisModule(const System::PackageInfoTable* Units) {
    System::TLibModule Module{};
#ifndef _WIN32
    Module.ExportsBegin = __start_vcl_exports;
    Module.ExportsEnd = __stop_vcl_exports;
    Module.ResourcesBegin = __start_vcl_resources;
    Module.ResourcesEnd = __stop_vcl_resources;
#endif
    Module.Units = Units;
    return Module;
}
