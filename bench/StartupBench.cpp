// StartupBench: whole-process start-up and peak memory of Dorvexe against a
// bare Qt program that shows the same window, on Qt's offscreen platform and
// on a virtual X server of its own. Both programs are timed by the same
// preloaded probe (StartupProbe.cpp), from just before the process is spawned
// to the moment its window is shown and its event loop is idle, and the
// process ends there; peak memory is its ru_maxrss. The two programs take
// turns, so that a noisy machine slows both alike.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Ratios.hpp"

extern char** environ;

namespace {

long long Now() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return static_cast<long long>(T.tv_sec) * 1000000000LL + T.tv_nsec;
}

std::string OwnDirectory() {
    char Path[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Path, sizeof Path - 1);
    if (Length <= 0) return "./";
    const std::string Self(Path, static_cast<std::size_t>(Length));
    return Self.substr(0, Self.rfind('/') + 1);
}

// Reads one line from Fd, waiting at most TimeoutMs; empty when none came.
std::string ReadLine(int Fd, int TimeoutMs) {
    std::string Line;
    const long long Deadline = Now() + static_cast<long long>(TimeoutMs) * 1000000LL;
    for (;;) {
        const long long Left = (Deadline - Now()) / 1000000LL;
        if (Left <= 0) return std::string();
        pollfd P{Fd, POLLIN, 0};
        if (poll(&P, 1, static_cast<int>(Left)) <= 0) continue;
        char C = 0;
        const ssize_t Got = read(Fd, &C, 1);
        if (Got <= 0) return std::string();
        if (C == '\n') return Line;
        Line += C;
    }
}

struct TSample {
    bool Ok = false;
    double StartupMs = 0;
    double LoadingMs = 0;  // until Qt ran its start-up routines
    double PeakRssMiB = 0;
};

// The environment of the children: ours, with these variables replaced.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& Set) {
    std::vector<std::string> Result;
    for (char** E = environ; *E; ++E) {
        const std::string Entry = *E;
        const std::string Name = Entry.substr(0, Entry.find('='));
        bool Replaced = false;
        for (const auto& S : Set) Replaced = Replaced || S.first == Name;
        if (!Replaced) Result.push_back(Entry);
    }
    for (const auto& S : Set)
        if (!S.second.empty()) Result.push_back(S.first + "=" + S.second);
    return Result;
}

std::vector<char*> Pointers(std::vector<std::string>& Strings) {
    std::vector<char*> P;
    for (std::string& S : Strings) P.push_back(S.data());
    P.push_back(nullptr);
    return P;
}

const int ProbeFd = 3;
const char* const WindowTitle = "F_Main";

TSample RunOnce(const std::string& Program, std::vector<std::string> Env) {
    TSample Sample;
    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0) return Sample;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], ProbeFd);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> Args = {Program};
    std::vector<char*> ArgV = Pointers(Args);
    std::vector<char*> EnvP = Pointers(Env);
    pid_t Child = 0;
    const long long Start = Now();
    const int Failed = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, ArgV.data(), EnvP.data());
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    if (Failed) {
        close(Pipe[0]);
        return Sample;
    }
    const std::string Line = ReadLine(Pipe[0], 30000);
    close(Pipe[0]);
    if (Line.empty()) kill(Child, SIGKILL);
    int Status = 0;
    rusage Usage{};
    wait4(Child, &Status, 0, &Usage);
    if (Line.empty() || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return Sample;
    // "SHOWN MADE TITLE": the window that was timed must be the main window.
    const std::size_t First = Line.find(' ');
    const std::size_t Second = First == std::string::npos ? First : Line.find(' ', First + 1);
    if (Second == std::string::npos || Line.substr(Second + 1) != WindowTitle) return Sample;
    Sample.Ok = true;
    Sample.StartupMs = static_cast<double>(std::atoll(Line.c_str()) - Start) / 1e6;
    Sample.LoadingMs = static_cast<double>(std::atoll(Line.c_str() + First + 1) - Start) / 1e6;
    Sample.PeakRssMiB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
    return Sample;
}

double Median(std::vector<double> V) {
    if (V.empty()) return NAN;
    std::sort(V.begin(), V.end());
    const std::size_t N = V.size();
    return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

// A virtual X server of our own, on a display number it picks itself.
class TXvfb {
public:
    bool Start() {
        int Pipe[2];
        if (pipe(Pipe) != 0) return false;
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
        std::vector<std::string> Args = {"Xvfb", "-displayfd", std::to_string(Pipe[1]), "-screen", "0",
                                         "1280x1024x24", "-nolisten", "tcp", "-noreset"};
        std::vector<char*> ArgV = Pointers(Args);
        const int Failed = posix_spawnp(&Pid, "Xvfb", &Actions, nullptr, ArgV.data(), environ);
        posix_spawn_file_actions_destroy(&Actions);
        close(Pipe[1]);
        if (Failed) {
            Pid = 0;
            close(Pipe[0]);
            return false;
        }
        const std::string Number = ReadLine(Pipe[0], 15000);
        close(Pipe[0]);
        if (Number.empty()) return false;
        Display = ":" + Number;
        return true;
    }
    ~TXvfb() {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
    }
    std::string Display;

private:
    pid_t Pid = 0;
};

bool OnPath(const char* Program) {
    const char* Path = std::getenv("PATH");
    std::string Dirs = Path ? Path : "/usr/bin:/bin";
    std::size_t Start = 0;
    while (Start <= Dirs.size()) {
        const std::size_t End = std::min(Dirs.find(':', Start), Dirs.size());
        const std::string File = Dirs.substr(Start, End - Start) + "/" + Program;
        if (access(File.c_str(), X_OK) == 0) return true;
        Start = End + 1;
    }
    return false;
}

struct TPlatformResult {
    std::string Name;
    std::vector<double> OursMs, FloorMs, OursRss, FloorRss, OursLoadingMs, FloorLoadingMs;
    std::vector<double> StartupRatios, RssRatios;  // of the rounds in which both ran
    int Failures = 0;
};

bool Verbose = false;

TPlatformResult Measure(const std::string& Name, const std::string& Dir, const std::vector<std::string>& Env,
                        int Runs, int Warmups) {
    TPlatformResult Result;
    Result.Name = Name;
    const std::string Ours = Dir + "Dorvexe";
    const std::string Floor = Dir + "BareWindow";
    for (int I = 0; I < Warmups; ++I) {
        RunOnce(Ours, Env);
        RunOnce(Floor, Env);
    }
    for (int Round = 0; Round < Runs; ++Round) {
        // Taking turns in both orders: neither program always runs second.
        TSample OursSample, FloorSample;
        for (int Turn = 0; Turn < 2; ++Turn) {
            const bool OursNow = (Round + Turn) % 2 == 0;
            const TSample S = RunOnce(OursNow ? Ours : Floor, Env);
            (OursNow ? OursSample : FloorSample) = S;
            if (!S.Ok) {
                ++Result.Failures;
                continue;
            }
            (OursNow ? Result.OursMs : Result.FloorMs).push_back(S.StartupMs);
            (OursNow ? Result.OursRss : Result.FloorRss).push_back(S.PeakRssMiB);
            (OursNow ? Result.OursLoadingMs : Result.FloorLoadingMs).push_back(S.LoadingMs);
        }
        if (Verbose)
            std::fprintf(stderr, "%s round %d: Dorvexe %.2f ms (%.2f loading) %.2f MiB, BareWindow %.2f ms (%.2f) %.2f MiB\n",
                         Name.c_str(), Round, OursSample.StartupMs, OursSample.LoadingMs, OursSample.PeakRssMiB,
                         FloorSample.StartupMs, FloorSample.LoadingMs, FloorSample.PeakRssMiB);
        if (OursSample.Ok && FloorSample.Ok) {
            Result.StartupRatios.push_back(OursSample.StartupMs / FloorSample.StartupMs);
            Result.RssRatios.push_back(OursSample.PeakRssMiB / FloorSample.PeakRssMiB);
        }
    }
    return Result;
}

}  // namespace

int main(int ArgC, char** ArgV) {
    int Runs = 21;
    int Warmups = 2;
    std::string Dir = OwnDirectory();
    for (int I = 1; I < ArgC; ++I) {
        const std::string A = ArgV[I];
        if (A.rfind("--runs=", 0) == 0) Runs = std::max(1, std::atoi(A.c_str() + 7));
        else if (A.rfind("--warmups=", 0) == 0) Warmups = std::max(0, std::atoi(A.c_str() + 10));
        else if (A == "--verbose") Verbose = true;
        else {
            std::fprintf(stderr, "usage: %s [--runs=N] [--warmups=N] [--verbose]\n", ArgV[0]);
            return 2;
        }
    }
    const std::string Probe = Dir + "libDorvStartupProbe.so";
    // A private runtime directory, so that Qt does not complain of a missing one.
    char RuntimeTemplate[] = "/tmp/dorv-startup-XXXXXX";
    const char* Runtime = mkdtemp(RuntimeTemplate);
    const std::string RuntimeDir = Runtime ? Runtime : "";
    const std::vector<std::pair<std::string, std::string>> Common = {
        {"LD_PRELOAD", Probe}, {"DORV_STARTUP_PROBE_FD", std::to_string(ProbeFd)}, {"XDG_RUNTIME_DIR", RuntimeDir}};

    std::vector<TPlatformResult> Results;
    {
        auto Set = Common;
        Set.push_back({"QT_QPA_PLATFORM", "offscreen"});
        Results.push_back(Measure("offscreen", Dir, Environment(Set), Runs, Warmups));
    }
    std::string XvfbNote;
    TXvfb Xvfb;
    if (!OnPath("Xvfb")) {
        XvfbNote = "Xvfb is missing (Debian package xvfb): start-up on Xvfb skipped";
    } else if (!Xvfb.Start()) {
        XvfbNote = "Xvfb did not start: start-up on Xvfb skipped";
    } else {
        auto Set = Common;
        Set.push_back({"QT_QPA_PLATFORM", "xcb"});
        Set.push_back({"DISPLAY", Xvfb.Display});
        Set.push_back({"WAYLAND_DISPLAY", ""});
        Results.push_back(Measure("xvfb", Dir, Environment(Set), Runs, Warmups));
    }
    if (!RuntimeDir.empty()) std::filesystem::remove_all(RuntimeDir);

    std::vector<Bench::TRatioRow> Rows;
    for (const TPlatformResult& R : Results) {
        Bench::TRatioRow Startup;
        Startup.Name = "startup-" + R.Name;
        Startup.Ours = "Dorvexe";
        Startup.Floor = "BareWindow";
        Startup.OursValue = Median(R.OursMs);
        Startup.FloorValue = Median(R.FloorMs);
        Startup.Ratio = Median(R.StartupRatios);
        Startup.Unit = "ms";
        Startup.Goal = 1.10;
        Bench::TRatioRow Rss = Startup;
        Rss.Name = "peak-rss-" + R.Name;
        Rss.OursValue = Median(R.OursRss);
        Rss.FloorValue = Median(R.FloorRss);
        Rss.Ratio = Median(R.RssRatios);
        Rss.Unit = "MiB";
        Rows.push_back(Startup);
        Rows.push_back(Rss);
    }
    std::string Title = "Start-up until shown and idle, and peak RSS (medians of " + std::to_string(Runs) +
                        " runs each, taking turns; ratio: the median of the rounds' ratios)";
    Bench::PrintTable(Title.c_str(), Rows);
    for (const TPlatformResult& R : Results) {
        std::printf("  %s: until Qt's start-up routines run (loading, Qt's platform): Dorvexe %.1f ms, BareWindow "
                    "%.1f ms; from there to shown and idle: Dorvexe %.1f ms, BareWindow %.1f ms\n",
                    R.Name.c_str(), Median(R.OursLoadingMs), Median(R.FloorLoadingMs),
                    Median(R.OursMs) - Median(R.OursLoadingMs), Median(R.FloorMs) - Median(R.FloorLoadingMs));
        if (R.Failures) std::printf("  %s: %d runs failed and were left out\n", R.Name.c_str(), R.Failures);
    }
    std::printf("\n");
    if (!XvfbNote.empty()) std::printf("  %s\n\n", XvfbNote.c_str());
    Bench::PrintRatioLines(Rows);
    int Failed = 0;
    for (const TPlatformResult& R : Results)
        if (R.StartupRatios.empty()) {
            std::fprintf(stderr, "StartupBench: no round on %s timed both programs\n", R.Name.c_str());
            ++Failed;
        }
    return Failed ? 1 : 0;
}
