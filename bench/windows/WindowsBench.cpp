// The run-time path on Windows, each pair against what kernel32 alone does
// for the same file or name: LoadPackage + UnloadPackage against LoadLibraryExW
// + FreeLibrary, the class library's GetProcAddress against the system's, and
// the module list walk of Dorvbpl2 against one GetProcAddress of the program.
// Under Wine the figures are Wine's loader's, not Windows'.
#include <vcl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Fmain.h"
#include "Ratios.hpp"
#include "SystemCalls.hpp"

namespace {

const char* const PackageFile = "BenchPkg.bpl";
const char* const HostFunction = "@Test_Get$qqrv";

// The lookup of Dorvbpl2's window (FindInModules in dorvbpl2/Fbpl2.cpp).
void* FindInModules(const char* Name) {
    for (TLibModule* Module = LibModuleList; Module; Module = Module->Next)
        if (void* Address = GetProcAddress(Module->Instance, Name)) return Address;
    return nullptr;
}

double Median(std::vector<double> Values) {
    if (Values.empty()) return NAN;
    std::sort(Values.begin(), Values.end());
    const std::size_t Half = Values.size() / 2;
    return Values.size() % 2 ? Values[Half] : (Values[Half - 1] + Values[Half]) / 2;
}

// Nanoseconds per call of Call, over Calls calls.
double TimePerCall(const std::function<void()>& Call, int Calls) {
    const auto Start = std::chrono::steady_clock::now();
    for (int I = 0; I < Calls; ++I) Call();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count() / Calls;
}

struct TPair {
    std::string Name, Ours, Floor;
    double Goal;
    int Calls;  // per batch
    std::function<void()> OursCall, FloorCall;
};

// Each repetition times a batch of each side, taking turns on which goes
// first; ours and floor are the medians of the repetitions, the ratio the
// median of the repetitions' ratios.
Bench::TRatioRow Run(const TPair& Pair, int Repetitions) {
    Pair.OursCall();
    Pair.FloorCall();
    std::vector<double> Ours, Floor, Ratios;
    for (int R = 0; R < Repetitions; ++R) {
        double O, F;
        if (R % 2) {
            F = TimePerCall(Pair.FloorCall, Pair.Calls);
            O = TimePerCall(Pair.OursCall, Pair.Calls);
        } else {
            O = TimePerCall(Pair.OursCall, Pair.Calls);
            F = TimePerCall(Pair.FloorCall, Pair.Calls);
        }
        Ours.push_back(O);
        Floor.push_back(F);
        Ratios.push_back(O / F);
    }
    Bench::TRatioRow Row;
    Row.Name = Pair.Name;
    Row.Ours = Pair.Ours;
    Row.Floor = Pair.Floor;
    const double Scale = Median(Floor) >= 10000 ? 1000 : 1;
    Row.OursValue = Median(Ours) / Scale;
    Row.FloorValue = Median(Floor) / Scale;
    Row.Ratio = Median(Ratios);
    Row.Unit = Scale > 1 ? "us" : "ns";
    Row.Goal = Pair.Goal;
    return Row;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    bool Smoke = false;
    for (int I = 1; I <= ParamCount(); ++I) {
        if (ParamStr(I) == "--smoke") {
            Smoke = true;
        } else {
            std::fprintf(stderr, "usage: WindowsBench [--smoke]\n");
            return 2;
        }
    }
    const int Repetitions = Smoke ? 1 : 15;
    const int Scale = Smoke ? 1 : 100;
    const std::string Path = Bench::System::ProgramDirectory() + PackageFile;
    void* Program = Bench::System::ProgramModule();

    const TPair Pairs[] = {
        {"package-load-unload", "LoadPackage + UnloadPackage", "LoadLibraryExW + FreeLibrary", 1.20, Scale / 10 + 1,
         [&] { UnloadPackage(LoadPackage(Path.c_str())); },
         [&] { Bench::System::UnloadModule(Bench::System::LoadModule(Path)); }},
        {"getprocaddress", "GetProcAddress of the class library", "kernel32's GetProcAddress", 1.20, Scale * 20,
         [&] { (void)GetProcAddress(HInstance, HostFunction); },
         [&] { (void)Bench::System::ProcAddress(Program, HostFunction); }},
        {"module-list-walk", "the module list walk to the program", "kernel32's GetProcAddress", 0, Scale * 20,
         [&] { (void)FindInModules(HostFunction); },
         [&] { (void)Bench::System::ProcAddress(Program, HostFunction); }},
    };
    std::vector<Bench::TRatioRow> Rows;
    int Failed = 0;
    for (const TPair& Pair : Pairs) {
        try {
            Rows.push_back(Run(Pair, Repetitions));
        } catch (const Exception& E) {
            std::fprintf(stderr, "WindowsBench: the pair %s failed: %s\n", Pair.Name.c_str(), E.Message.c_str());
            ++Failed;
        } catch (const std::exception& E) {
            std::fprintf(stderr, "WindowsBench: the pair %s failed: %s\n", Pair.Name.c_str(), E.what());
            ++Failed;
        }
    }
    Bench::PrintTable("Packages and the module list under Wine (ours and floor: medians of the repetitions; ratio: "
                      "the median ratio)",
                      Rows);
    Bench::PrintRatioLines(Rows);
    return Failed ? 1 : 0;
}
