// Macros shared by every module built against the class library.
#pragma once

// Makes a declaration part of the module's load-time interface: importers bind
// to it through the dynamic loader. Everything else stays inside its module,
// because every module is built with hidden visibility.
#define PACKAGE __attribute__((visibility("default")))

// Calling-convention marker of entry points; the one convention of this
// platform needs no annotation.
#define WINAPI

#define VCL_CONCAT_(a, b) a##b
#define VCL_CONCAT(a, b) VCL_CONCAT_(a, b)

// Enters a function or variable into the module's table of exported names, so
// that GetProcAddress finds it under its decorated name ("@Test_Get$qqrv").
// Such names cannot be dynamic symbols, so each module carries its own table;
// its start-up code hands the table to the module list.
#define PACKAGE_EXPORT(DecoratedName, Symbol)                                                    \
    [[gnu::used, gnu::section("vcl_exports")]] static const ::System::TPackageExport VCL_CONCAT( \
        PackageExport_, __COUNTER__) = {DecoratedName, reinterpret_cast<const void*>(&(Symbol))}

// Defines a unit whose initialization and finalization entries only keep the
// unit's counter.
#define COUNTER_ONLY_UNIT(Unit)                     \
    namespace Unit {                                \
    static ::System::TUnitCounter UnitCounter;      \
    void Initialize() { UnitCounter.Initialize(); } \
    void Finalize() { UnitCounter.Finalize(); }     \
    }

// One row of a unit table: the unit's initialization and finalization entry.
#define UNIT_ENTRIES(Unit) \
    ::System::PackageUnitEntry { &Unit::Initialize, &Unit::Finalize }

// A package's own entries "Initialize" and "Finalize", which LoadPackage and
// UnloadPackage call: they hand the package's unit table, an array of
// PackageUnitEntry rows, to PackageLoad and PackageUnload.
#define PACKAGE_UNIT_TABLE(Rows)                                                                                      \
    namespace {                                                                                                       \
    const ::System::PackageInfoTable PackageUnitTable = {static_cast<int>(sizeof(Rows) / sizeof((Rows)[0])), (Rows)}; \
    void InitializePackage() { ::System::PackageLoad(&PackageUnitTable); }                                            \
    void FinalizePackage() { ::System::PackageUnload(&PackageUnitTable); }                                            \
    }                                                                                                                 \
    PACKAGE_EXPORT("Initialize", InitializePackage);                                                                  \
    PACKAGE_EXPORT("Finalize", FinalizePackage)
