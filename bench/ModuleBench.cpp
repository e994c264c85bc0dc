// The run-time path, package loading, GetProcAddress and the module list,
// each against what the dynamic loader alone does for the same file.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchSupport.hpp"
#include "Fmain.h"
#include "Leupfun.h"

// The host's Test_Get as a dynamic symbol of the program, for dlsym over the
// global scope; its name is as long as the decorated one.
extern "C" PACKAGE int BenchTestGet() __asm__("_Test_Get_qqrv");
int BenchTestGet() { return Test_Get(); }

namespace {

using Bench::AddPair;
using Bench::Guard;
using Bench::RunPair;
using Bench::TGroup;

const char* const PackageFile = "BenchPkg.bpl";
const char* const Procedure = "@BenchRun$qqrv";
const char* const ProcedureSymbol = "_BenchRun_qqrv";
const char* const HostFunction = "@Test_Get$qqrv";
const char* const HostSymbol = "_Test_Get_qqrv";
const char* const SecondProcedure = "@FBpl2Show$qqrv";

std::string PackagePath() { return Bench::ModuleDirectory() + PackageFile; }

// The lookup of Dorvbpl2's window (FindInModules in dorvbpl2/Fbpl2.cpp).
void* FindInModules(const char* Name) {
    for (TLibModule* Module = LibModuleList; Module; Module = Module->Next)
        if (void* Address = GetProcAddress(Module->Instance, Name)) return Address;
    return nullptr;
}

// A package loaded for the length of one benchmark run.
class TLoaded {
public:
    explicit TLoaded(const AnsiString& Name) : Handle(LoadPackage(Name)) {}
    ~TLoaded() {
        try {
            UnloadPackage(Handle);
        } catch (...) {
        }
    }
    TLoaded(const TLoaded&) = delete;
    TLoaded& operator=(const TLoaded&) = delete;
    const HINST Handle;
};

void* OpenOrThrow(const std::string& Path) {
    void* Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library) throw std::runtime_error(dlerror());
    return Library;
}

// Copies of the bench package under names of their own, so that the loader
// maps each as a module of its own.
class TPackageCopies {
public:
    ~TPackageCopies() {
        std::error_code Ignored;
        if (!Directory.empty()) std::filesystem::remove_all(Directory, Ignored);
    }
    std::string Path(int Index) {
        if (Directory.empty()) {
            char Template[] = "/tmp/dorv-bench-XXXXXX";
            if (!mkdtemp(Template)) throw std::runtime_error("cannot make a directory for the package copies");
            Directory = Template;
        }
        char Name[32];
        std::snprintf(Name, sizeof Name, "/BenchCopy%04d.bpl", Index);
        const std::string File = Directory + Name;
        if (!std::filesystem::exists(File)) std::filesystem::copy_file(PackagePath(), File);
        return File;
    }

private:
    std::string Directory;
};

TPackageCopies Copies;

// Count copies loaded through LoadPackage for the length of one benchmark
// run, all newer than the program: a walk from the head passes them all
// before it reaches the program's own exports.
class TLoadedCopies {
public:
    explicit TLoadedCopies(int Count) {
        for (int I = 0; I < Count; ++I) Loaded.push_back(std::make_unique<TLoaded>(AnsiString(Copies.Path(I).c_str())));
    }

private:
    std::vector<std::unique_ptr<TLoaded>> Loaded;
};

// The least that any walk of the list to the program's function costs: its own
// steps, as many as the walk with GetProcAddress makes, each with a call of a
// lookup that looks at nothing but the handle.
void* (*volatile EmptyLookup)(HINST, const char*) = [](HINST Module, const char*) -> void* {
    return Module == HInstance ? &HInstance : nullptr;
};
void* WalkWithEmptyLookup(const char* Name) {
    for (TLibModule* Module = LibModuleList; Module; Module = Module->Next)
        if (void* Address = EmptyLookup(Module->Instance, Name)) return Address;
    return nullptr;
}

const int Fast = 200;  // calls per batch of the operations that take nanoseconds

void AddModulePairs() {
    AddPair(TGroup::Modules, "runtime-path", "LEUP_void of BenchPkg", "dlopen+dlsym+call+dlclose", 1.10,
            [](benchmark::State& State) {
                const std::string Path = PackagePath();
                Guard(State, [&] {
                    RunPair(
                        State, 1, [] { LEUP_void("BenchRun", "BenchPkg"); },
                        [&] {
                            void* Library = OpenOrThrow(Path);
                            if (auto* Run = reinterpret_cast<void (*)()>(dlsym(Library, ProcedureSymbol))) Run();
                            dlclose(Library);
                        });
                });
            });
    AddPair(TGroup::Modules, "load-unload", "LoadPackage+UnloadPackage", "dlopen+dlclose", 1.2,
            [](benchmark::State& State) {
                const std::string Path = PackagePath();
                Guard(State, [&] {
                    RunPair(
                        State, 1, [] { UnloadPackage(LoadPackage(PackageFile)); }, [&] { dlclose(OpenOrThrow(Path)); });
                });
            });
    // The name in capitals, as LEUP_void gives it: found by the directory scan.
    AddPair(TGroup::Modules, "load-unload-anycase", "the same, name in capitals", "dlopen+dlclose", 0,
            [](benchmark::State& State) {
                const std::string Path = PackagePath();
                Guard(State, [&] {
                    RunPair(
                        State, 1, [] { UnloadPackage(LoadPackage("BENCHPKG.BPL")); },
                        [&] { dlclose(OpenOrThrow(Path)); });
                });
            });
    AddPair(TGroup::Modules, "getprocaddress", "GetProcAddress", "dlsym(handle)", 0.5, [](benchmark::State& State) {
        Guard(State, [&] {
            const TLoaded Package(PackageFile);
            void* Library = OpenOrThrow(PackagePath());
            RunPair(
                State, Fast, [&] { benchmark::DoNotOptimize(GetProcAddress(Package.Handle, Procedure)); },
                [&] { benchmark::DoNotOptimize(dlsym(Library, ProcedureSymbol)); });
            dlclose(Library);
        });
    });
    // The same names as the package exports, in a standard hash map.
    AddPair(
        TGroup::Modules, "getprocaddress-hash", "GetProcAddress", "unordered_map<string,void*>::find", 0,
        [](benchmark::State& State) {
            Guard(State, [&] {
                const TLoaded Package(PackageFile);
                std::unordered_map<std::string, void*> Map;
                for (const char* Name : {"Initialize", "Finalize", "@@BenchPkg@Initialize", "@@BenchPkg@Finalize",
                                         Procedure, "@BenchRun2$qqrv", "@@Benchrun@Initialize", "@@Benchrun@Finalize"})
                    Map.emplace(Name, reinterpret_cast<void*>(&FindInModules));
                const std::string Key = Procedure;
                RunPair(
                    State, Fast, [&] { benchmark::DoNotOptimize(GetProcAddress(Package.Handle, Procedure)); },
                    [&] { benchmark::DoNotOptimize(Map.find(Key)); });
            });
        });
    // The modules of the system while Form2 is open: Dorvbpl2, the program,
    // Dorvbpl1 and Vcl50.
    AddPair(TGroup::Modules, "module-list", "walk of the 4 modules", "dlsym(RTLD_DEFAULT)", 1.0,
            [](benchmark::State& State) {
                Guard(State, [&] {
                    const TLoaded Second("Dorvbpl2.bpl");
                    if (!FindInModules(HostFunction) || !dlsym(RTLD_DEFAULT, HostSymbol))
                        throw std::runtime_error("the program does not export the host's function");
                    RunPair(
                        State, Fast, [] { benchmark::DoNotOptimize(FindInModules(HostFunction)); },
                        [] { benchmark::DoNotOptimize(dlsym(RTLD_DEFAULT, HostSymbol)); });
                });
            });
    // With packages loaded, the walk as the program's code makes it asks every
    // package before it reaches the program, one call each: no walk of N
    // entries takes less than N steps of its own, so from 10 packages on its
    // floor is the same walk of the same list, stopping at the same module,
    // with a lookup that looks at the handle alone. A step with GetProcAddress
    // is that step and a call into the run-time package that compares the name
    // asked with the one asked before, which costs no more than two steps of
    // the floor while the list fits the first-level cache (10, 100 packages)
    // and no more than one beyond it, where the floor's step is slower: the
    // goals. Against dlsym over the global scope, which a list of any length
    // does not slow, the ratio is reported for its information; with one
    // package the walk stays under dlsym.
    const auto Loaded = [](int Count) {
        return std::to_string(Count) + (Count == 1 ? " package" : " packages") + " loaded";
    };
    const char* const EmptyWalk = "the walk, a lookup that does nothing";
    const auto StepGoal = [](int Count) { return Count >= 1000 ? 2.0 : 3.0; };
    AddPair(TGroup::Modules, "module-list-1", "walk, " + Loaded(1), "dlsym(RTLD_DEFAULT)", 1.0,
            [](benchmark::State& State) {
                Guard(State, [&] {
                    const TLoadedCopies Packages(1);
                    RunPair(
                        State, Fast, [] { benchmark::DoNotOptimize(FindInModules(HostFunction)); },
                        [] { benchmark::DoNotOptimize(dlsym(RTLD_DEFAULT, HostSymbol)); });
                });
            });
    for (const int Count : {10, 100, 1000}) {
        AddPair(TGroup::Modules, "module-list-" + std::to_string(Count), "walk, " + Loaded(Count), EmptyWalk,
                StepGoal(Count), [Count](benchmark::State& State) {
                    Guard(State, [&] {
                        const TLoadedCopies Packages(Count);
                        RunPair(
                            State, Fast, [] { benchmark::DoNotOptimize(FindInModules(HostFunction)); },
                            [] { benchmark::DoNotOptimize(WalkWithEmptyLookup(HostFunction)); });
                    });
                });
        AddPair(TGroup::Modules, "module-list-" + std::to_string(Count) + "-dlsym", "walk, " + Loaded(Count),
                "dlsym(RTLD_DEFAULT)", 0, [Count](benchmark::State& State) {
                    Guard(State, [&] {
                        const TLoadedCopies Packages(Count);
                        RunPair(
                            State, Fast, [] { benchmark::DoNotOptimize(FindInModules(HostFunction)); },
                            [] { benchmark::DoNotOptimize(dlsym(RTLD_DEFAULT, HostSymbol)); });
                    });
                });
    }
    // LEUP_GetFunAdr's walk to the host's function past the packages, with
    // the floors and goals of the bare walk.
    const auto AddLocatorPair = [&]<class TFloor>(int Count, const std::string& Suffix, const std::string& Floor,
                                                  double Goal, TFloor FloorWalk) {
        AddPair(TGroup::Modules, "leup-getfunadr-" + std::to_string(Count) + Suffix, "LEUP_GetFunAdr, " + Loaded(Count),
                Floor, Goal, [Count, FloorWalk](benchmark::State& State) {
                    Guard(State, [&] {
                        const TLoadedCopies Packages(Count);
                        const AnsiString Name = HostFunction;
                        const AnsiString Package = "BenchPkg";
                        int Handle = 0;
                        RunPair(
                            State, Fast, [&] { benchmark::DoNotOptimize(LEUP_GetFunAdr(Name, Package, &Handle)); },
                            [FloorWalk] { benchmark::DoNotOptimize(FloorWalk(HostFunction)); });
                    });
                });
    };
    const auto Dlsym = [](const char*) { return dlsym(RTLD_DEFAULT, HostSymbol); };
    const auto Walk = [](const char* Name) { return WalkWithEmptyLookup(Name); };
    AddLocatorPair(1, "", "dlsym(RTLD_DEFAULT)", 1.0, Dlsym);
    for (const int Count : {100, 1000}) {
        AddLocatorPair(Count, "", EmptyWalk, StepGoal(Count), Walk);
        AddLocatorPair(Count, "-dlsym", "dlsym(RTLD_DEFAULT)", 0, Dlsym);
    }
    // The host's function, asked with Dorvbpl2 loaded: the package is passed
    // first, its file name compared, then the program answers.
    AddPair(TGroup::Modules, "leup-getfunadr-host", "LEUP_GetFunAdr, the host's function", "the bare walk", 2.0,
            [](benchmark::State& State) {
                Guard(State, [&] {
                    const TLoaded Second("Dorvbpl2.bpl");
                    const AnsiString Name = HostFunction;
                    const AnsiString Package = "Dorvbpl2";
                    int Handle = 0;
                    RunPair(
                        State, Fast, [&] { benchmark::DoNotOptimize(LEUP_GetFunAdr(Name, Package, &Handle)); },
                        [] { benchmark::DoNotOptimize(FindInModules(HostFunction)); });
                });
            });
    // A procedure of the loaded package itself: the first module answers.
    AddPair(TGroup::Modules, "leup-getfunadr-package", "LEUP_GetFunAdr, the package's procedure", "the bare walk", 2.0,
            [](benchmark::State& State) {
                Guard(State, [&] {
                    const TLoaded Second("Dorvbpl2.bpl");
                    const AnsiString Name = SecondProcedure;
                    const AnsiString Package = "Dorvbpl2";
                    int Handle = 0;
                    RunPair(
                        State, Fast, [&] { benchmark::DoNotOptimize(LEUP_GetFunAdr(Name, Package, &Handle)); },
                        [] { benchmark::DoNotOptimize(FindInModules(SecondProcedure)); });
                });
            });
}

const bool Registered = (AddModulePairs(), true);

}  // namespace
