// Start-up on Windows, timed from outside the process: from CreateProcess to
// the program's main window "F_Main" shown, and to the program idle (waiting
// for input with none pending, WaitForInputIdle), Dorvexe.exe against a bare
// Win32 program with the same window (BareWindow.exe), taking turns. Each run
// ends with the window's WM_CLOSE and the process's exit.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Ratios.hpp"

namespace {

using TClock = std::chrono::steady_clock;

struct TFind {
    DWORD Process;
    HWND Window;
};

BOOL CALLBACK FindShown(HWND Window, LPARAM Data) {
    TFind& Find = *reinterpret_cast<TFind*>(Data);
    DWORD Process = 0;
    GetWindowThreadProcessId(Window, &Process);
    wchar_t Title[16];
    if (Process == Find.Process && IsWindowVisible(Window) && GetWindowTextW(Window, Title, 16) &&
        std::wcscmp(Title, L"F_Main") == 0) {
        Find.Window = Window;
        return FALSE;
    }
    return TRUE;
}

struct TSample {
    double Shown = NAN, Idle = NAN;  // milliseconds
};

std::wstring Directory() {
    wchar_t Path[MAX_PATH];
    const DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
    std::wstring Result(Path, Length);
    return Result.substr(0, Result.find_last_of(L"\\/") + 1);
}

// One start of Program; a sample without values when it did not show its
// window within ten seconds.
TSample Start(const std::wstring& Program) {
    TSample Sample;
    std::wstring CommandLine = L"\"" + Program + L"\"";
    STARTUPINFOW Info{};
    Info.cb = sizeof Info;
    PROCESS_INFORMATION Process{};
    const auto Started = TClock::now();
    if (!CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Info,
                        &Process))
        return Sample;
    TFind Find{Process.dwProcessId, nullptr};
    while (!Find.Window && TClock::now() - Started < std::chrono::seconds(10)) {
        EnumWindows(FindShown, reinterpret_cast<LPARAM>(&Find));
        if (!Find.Window) Sleep(0);
    }
    if (Find.Window) {
        Sample.Shown = std::chrono::duration<double, std::milli>(TClock::now() - Started).count();
        if (WaitForInputIdle(Process.hProcess, 10000) == 0)
            Sample.Idle = std::chrono::duration<double, std::milli>(TClock::now() - Started).count();
        PostMessageW(Find.Window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(Process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(Process.hProcess, 1);
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
    return Sample;
}

double Median(std::vector<double> Values) {
    Values.erase(std::remove_if(Values.begin(), Values.end(), [](double V) { return std::isnan(V); }), Values.end());
    if (Values.empty()) return NAN;
    std::sort(Values.begin(), Values.end());
    const std::size_t Half = Values.size() / 2;
    return Values.size() % 2 ? Values[Half] : (Values[Half - 1] + Values[Half]) / 2;
}

}  // namespace

int main(int ArgC, char** ArgV) {
    int Runs = 21, Warmups = 2;
    for (int I = 1; I < ArgC; ++I) {
        if (std::sscanf(ArgV[I], "--runs=%d", &Runs) == 1 || std::sscanf(ArgV[I], "--warmups=%d", &Warmups) == 1)
            continue;
        std::fprintf(stderr, "usage: StartupBench [--runs=N] [--warmups=N]\n");
        return 2;
    }
    const std::wstring Ours = Directory() + L"Dorvexe.exe", Floor = Directory() + L"BareWindow.exe";
    for (int I = 0; I < Warmups; ++I) {
        Start(Ours);
        Start(Floor);
    }
    std::vector<double> OursShown, FloorShown, OursIdle, FloorIdle, ShownRatios, IdleRatios;
    for (int I = 0; I < Runs; ++I) {
        const bool OursFirst = I % 2 == 0;
        const TSample First = Start(OursFirst ? Ours : Floor);
        const TSample Second = Start(OursFirst ? Floor : Ours);
        const TSample& O = OursFirst ? First : Second;
        const TSample& F = OursFirst ? Second : First;
        OursShown.push_back(O.Shown);
        FloorShown.push_back(F.Shown);
        OursIdle.push_back(O.Idle);
        FloorIdle.push_back(F.Idle);
        ShownRatios.push_back(O.Shown / F.Shown);
        IdleRatios.push_back(O.Idle / F.Idle);
    }
    const auto Row = [](const char* Name, const std::vector<double>& O, const std::vector<double>& F,
                        const std::vector<double>& R, double Goal) {
        Bench::TRatioRow Result;
        Result.Name = Name;
        Result.Ours = "Dorvexe.exe";
        Result.Floor = "BareWindow.exe";
        Result.OursValue = Median(O);
        Result.FloorValue = Median(F);
        Result.Ratio = Median(R);
        Result.Unit = "ms";
        Result.Goal = Goal;
        return Result;
    };
    const std::vector<Bench::TRatioRow> Rows = {
        Row("wine-startup-shown", OursShown, FloorShown, ShownRatios, 1.05),
        Row("wine-startup-idle", OursIdle, FloorIdle, IdleRatios, 1.05),
    };
    const std::string Title = "Start-up under Wine, from CreateProcess (" + std::to_string(Runs) +
                              " runs each, taking turns; ratio: the median of the rounds' ratios)";
    Bench::PrintTable(Title.c_str(), Rows);
    Bench::PrintRatioLines(Rows);
    for (const Bench::TRatioRow& R : Rows)
        if (std::isnan(R.Ratio)) return 1;
    return 0;
}
