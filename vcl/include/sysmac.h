// Macros shared by every module built against the class library.
#pragma once

// PACKAGE (a declaration of the module's load-time interface), WINAPI (the
// calling convention of entry points) and how a module's exports are made:
// each platform's own.
#include "VclPlatform.h"

#define VCL_CONCAT_(a, b) a##b
#define VCL_CONCAT(a, b) VCL_CONCAT_(a, b)

// Enters a function or variable into the module's table of exported names, so
// that GetProcAddress finds it under its decorated name ("@Test_Get$qqrv").
#define PACKAGE_EXPORT(DecoratedName, Symbol) VCL_PLATFORM_EXPORT(DecoratedName, Symbol, __COUNTER__)

// Declares a unit's initialization and finalization entries, for the unit
// table of a module that runs them. DECLARE_PACKAGE_UNIT declares entries
// that other modules bind to at load time: those of a package's units that
// the modules requiring it run in their own tables.
#define DECLARE_UNIT(Unit) \
    namespace Unit {       \
    void Initialize();     \
    void Finalize();       \
    }
#define DECLARE_PACKAGE_UNIT(Unit) \
    namespace Unit {               \
    PACKAGE void Initialize();     \
    PACKAGE void Finalize();       \
    }

// Defines a unit whose initialization and finalization entries only keep the
// unit's counter.
#define COUNTER_ONLY_UNIT(Unit)                     \
    namespace Unit {                                \
    static ::System::TUnitCounter UnitCounter;      \
    void Initialize() { UnitCounter.Initialize(); } \
    void Finalize() { UnitCounter.Finalize(); }     \
    }

// Enters a unit's entries into the module's table of exported names, as
// "@@Unit@Initialize" and "@@Unit@Finalize".
#define UNIT_EXPORTS(Unit)                                      \
    PACKAGE_EXPORT("@@" #Unit "@Initialize", Unit::Initialize); \
    PACKAGE_EXPORT("@@" #Unit "@Finalize", Unit::Finalize)

// One row of a unit table: the unit's initialization and finalization entry.
#define UNIT_ENTRIES(Unit) \
    ::System::PackageUnitEntry { &Unit::Initialize, &Unit::Finalize }

// A module's unit table lies in a section of its own, where a reader of the
// file finds it without running the module.
#define VCL_UNIT_TABLE_SECTION gnu::used, gnu::section("vcl_units")

// A package's own entries "Initialize" and "Finalize", which LoadPackage and
// UnloadPackage call: they hand the package's unit table, an array of
// PackageUnitEntry rows, to PackageLoad and PackageUnload.
#define PACKAGE_UNIT_TABLE(Rows)                                                     \
    namespace {                                                                      \
    [[VCL_UNIT_TABLE_SECTION]] const ::System::PackageInfoTable PackageUnitTable = { \
        static_cast<int>(sizeof(Rows) / sizeof((Rows)[0])), (Rows)};                 \
    void InitializePackage() { ::System::PackageLoad(&PackageUnitTable); }           \
    void FinalizePackage() { ::System::PackageUnload(&PackageUnitTable); }           \
    }                                                                                \
    PACKAGE_EXPORT("Initialize", InitializePackage);                                 \
    PACKAGE_EXPORT("Finalize", FinalizePackage)

// A program's unit table, Sysinit::ProgramUnits, which its start-up runs
// before WinMain and finalizes after it.
#define PROGRAM_UNIT_TABLE(Rows)                                                                 \
    [[VCL_UNIT_TABLE_SECTION]] extern const ::System::PackageInfoTable Sysinit::ProgramUnits = { \
        static_cast<int>(sizeof(Rows) / sizeof((Rows)[0])), (Rows)}
