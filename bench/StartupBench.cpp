// StartupBench: whole-process start-up and peak memory of Dorvexe against a
// bare Qt program that shows the same window, at the two moments a user meets:
// the window mapped on the X server, and the window shown and the program idle.
//
// Each program is spawned on a virtual X server of our own. The mapping is seen
// from outside: this program is an X client of the same server that selects
// SubstructureNotify on the root (and StructureNotify on each new top-level
// window, which a window manager maps inside its frame) and stamps the
// window's MapNotify as it arrives. "Shown and idle" comes from a probe
// preloaded into both programs (StartupProbe.cpp), which writes the time when
// the event loop is about to wait with the window shown and exposed, and ends
// the process there; peak memory is that process's ru_maxrss, from wait4. The
// two programs take turns, so that a noisy machine slows both alike. The same
// runs without a window manager, with openbox, and on Qt's offscreen platform
// (shown and idle only: nothing is mapped there).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProcessImage.hpp"
#include "Ratios.hpp"

extern char** environ;

namespace {

long long Now() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return static_cast<long long>(T.tv_sec) * 1000000000LL + T.tv_nsec;
}

std::string OwnDirectory() { return Vcl::Platform::ExecutableDirectory(); }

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

// The environment of the children: ours, with these variables replaced (an
// empty value removes one).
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

// Spawns a helper (the X server, the window manager) with its output thrown
// away; 0 when it could not be started. Descriptors without close-on-exec are
// inherited.
pid_t SpawnQuietly(std::vector<std::string> Args, std::vector<std::string> Env) {
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> ArgV = Pointers(Args);
    std::vector<char*> EnvP = Pointers(Env);
    pid_t Pid = 0;
    const int Failed = posix_spawnp(&Pid, Args[0].c_str(), &Actions, nullptr, ArgV.data(), EnvP.data());
    posix_spawn_file_actions_destroy(&Actions);
    return Failed ? 0 : Pid;
}

void Stop(pid_t& Pid) {
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
    Pid = 0;
}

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

// An X client of the server the programs run on, that notes when each window
// is first mapped.
class TMapWatch {
public:
    bool Open(const std::string& Display) {
        Connection = xcb_connect(Display.c_str(), nullptr);
        if (xcb_connection_has_error(Connection)) return false;
        Root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
        const uint32_t Mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(Connection, Root, XCB_CW_EVENT_MASK, &Mask);
        return Sync();
    }
    ~TMapWatch() {
        if (Connection) xcb_disconnect(Connection);
    }
    int Fd() const { return xcb_get_file_descriptor(Connection); }
    void Forget() {
        FirstMapped.clear();
        Parent.clear();
    }

    // Takes every event that has arrived, stamped with the time it was read.
    void Drain() {
        const long long Arrived = Now();
        while (xcb_generic_event_t* Event = xcb_poll_for_event(Connection)) {
            Handle(Event, Arrived);
            std::free(Event);
        }
    }

    // Every event the server sent before now is in hand after this.
    bool Sync() {
        xcb_get_input_focus_reply_t* Reply =
            xcb_get_input_focus_reply(Connection, xcb_get_input_focus(Connection), nullptr);
        const bool Ok = Reply != nullptr;
        std::free(Reply);
        Drain();
        return Ok;
    }

    // When Window was first on the screen (CLOCK_MONOTONIC, ns): mapped, and
    // so was the frame it was put in, if any; 0 while it is not.
    long long MappedAt(uint32_t Window) const {
        long long Latest = 0;
        for (int Depth = 0; Window && Window != Root && Depth < 8; ++Depth) {
            const auto Found = FirstMapped.find(Window);
            if (Found == FirstMapped.end()) return 0;
            Latest = std::max(Latest, Found->second);
            const auto Up = Parent.find(Window);
            Window = Up == Parent.end() ? 0 : Up->second;
        }
        return Latest;
    }

    // The id of the window manager's check window on the root, 0 while none
    // has said it runs.
    uint32_t WindowManagerCheck() {
        xcb_intern_atom_reply_t* Atom =
            xcb_intern_atom_reply(Connection, xcb_intern_atom(Connection, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
        if (!Atom) return 0;
        xcb_get_property_reply_t* Reply = xcb_get_property_reply(
            Connection, xcb_get_property(Connection, 0, Root, Atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        std::free(Atom);
        uint32_t Check = 0;
        if (Reply && xcb_get_property_value_length(Reply) == 4) std::memcpy(&Check, xcb_get_property_value(Reply), 4);
        std::free(Reply);
        return Check;
    }

private:
    void Handle(xcb_generic_event_t* Event, long long Arrived) {
        switch (Event->response_type & 0x7F) {
        case XCB_CREATE_NOTIFY: {
            // A window manager reparents a new window into its frame before
            // mapping it: its MapNotify then reaches the frame, not the root,
            // unless the window's own structure is watched.
            const auto* Created = reinterpret_cast<xcb_create_notify_event_t*>(Event);
            if (Created->parent != Root || Created->override_redirect) break;
            const uint32_t Mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(Connection, Created->window, XCB_CW_EVENT_MASK, &Mask);
            xcb_flush(Connection);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* Mapped = reinterpret_cast<xcb_map_notify_event_t*>(Event);
            FirstMapped.emplace(Mapped->window, Arrived);
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            // Into a frame of the window manager's, a child of the root.
            const auto* Moved = reinterpret_cast<xcb_reparent_notify_event_t*>(Event);
            Parent[Moved->window] = Moved->parent;
            break;
        }
        default: break;  // errors included: a window can be gone before it is watched
        }
    }

    xcb_connection_t* Connection = nullptr;
    xcb_window_t Root = 0;
    std::map<uint32_t, long long> FirstMapped;
    std::map<uint32_t, uint32_t> Parent;
};

// A virtual X server of our own, on a display number it picks itself, with a
// window manager when asked for one.
class TXServer {
public:
    bool Start(const std::vector<std::string>& Env) {
        int Pipe[2];
        if (pipe(Pipe) != 0) return false;
        fcntl(Pipe[0], F_SETFD, FD_CLOEXEC);
        ServerPid = SpawnQuietly({"Xvfb", "-displayfd", std::to_string(Pipe[1]), "-screen", "0", "1280x1024x24",
                                  "-nolisten", "tcp", "-noreset"},
                                 Env);
        close(Pipe[1]);
        const std::string Number = ServerPid ? ReadLine(Pipe[0], 15000) : std::string();
        close(Pipe[0]);
        if (Number.empty()) return false;
        Display = ":" + Number;
        return Watch.Open(Display);
    }

    // openbox, with no configuration of the user's; true once it manages the
    // screen. It names itself on the root before it is done starting, and a
    // window mapped in between can stay unmapped for good: its start-up
    // command, which runs once it is done, makes the file Ready.
    bool StartWindowManager(std::vector<std::string> Env, const std::string& Ready) {
        Env.push_back("DISPLAY=" + Display);
        ManagerPid = SpawnQuietly({"openbox", "--sm-disable", "--startup", "touch '" + Ready + "'"}, Env);
        if (!ManagerPid) return false;
        for (const long long Deadline = Now() + 15000000000LL; Now() < Deadline;) {
            if (Watch.WindowManagerCheck() && access(Ready.c_str(), F_OK) == 0) return true;
            usleep(20000);
        }
        return false;
    }

    ~TXServer() {
        Stop(ManagerPid);
        Stop(ServerPid);
    }

    std::string Display;
    TMapWatch Watch;

private:
    pid_t ServerPid = 0;
    pid_t ManagerPid = 0;
};

struct TSample {
    bool Ok = false;
    double MadeMs = 0;    // until Qt ran its start-up routines: loading, Qt's platform
    double MappedMs = 0;  // until the window was mapped on the X server; 0 where none is
    double IdleMs = 0;    // until it was shown and the program idle
    double PeakRssMiB = 0;
};

const int ProbeFd = 3;
const char* const WindowTitle = "F_Main";
const int RunTimeoutMs = 30000;

TSample RunOnce(const std::string& Program, std::vector<std::string> Env, TMapWatch* Watch) {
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
    if (Watch) {
        Watch->Sync();
        Watch->Forget();
    }
    pid_t Child = 0;
    const long long Start = Now();
    const int Failed = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, ArgV.data(), EnvP.data());
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    if (Failed) {
        close(Pipe[0]);
        return Sample;
    }
    // The probe's line and the X server's events, each stamped as it comes;
    // the events first, where both came at once.
    std::string Line;
    bool LineDone = false;
    const long long Deadline = Start + static_cast<long long>(RunTimeoutMs) * 1000000LL;
    while (!LineDone) {
        const long long Left = (Deadline - Now()) / 1000000LL;
        if (Left <= 0) break;
        pollfd P[2] = {{Pipe[0], POLLIN, 0}, {Watch ? Watch->Fd() : -1, POLLIN, 0}};
        if (poll(P, Watch ? 2 : 1, static_cast<int>(Left)) <= 0) continue;
        if (Watch && P[1].revents) Watch->Drain();
        if (!P[0].revents) continue;
        char Buffer[256];
        const ssize_t Got = read(Pipe[0], Buffer, sizeof Buffer);
        if (Got <= 0) break;
        Line.append(Buffer, static_cast<std::size_t>(Got));
        if (Line.find('\n') != std::string::npos) {
            Line.erase(Line.find('\n'));
            LineDone = true;
        }
    }
    close(Pipe[0]);
    if (!LineDone) kill(Child, SIGKILL);
    int Status = 0;
    rusage Usage{};
    wait4(Child, &Status, 0, &Usage);
    if (!LineDone || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return Sample;
    // "IDLE MADE WINDOW TITLE": the window that was timed must be the main window.
    long long Idle = 0, Made = 0;
    unsigned long long Window = 0;
    int TitleAt = 0;
    if (std::sscanf(Line.c_str(), "%lld %lld %llu %n", &Idle, &Made, &Window, &TitleAt) != 3 ||
        Line.substr(static_cast<std::size_t>(TitleAt)) != WindowTitle)
        return Sample;
    if (Watch) {
        // A window shown and exposed has been mapped: its MapNotify came before.
        Watch->Sync();
        const long long Mapped = Watch->MappedAt(static_cast<uint32_t>(Window));
        if (!Mapped) return Sample;
        Sample.MappedMs = static_cast<double>(Mapped - Start) / 1e6;
    }
    Sample.Ok = true;
    Sample.IdleMs = static_cast<double>(Idle - Start) / 1e6;
    Sample.MadeMs = static_cast<double>(Made - Start) / 1e6;
    Sample.PeakRssMiB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
    return Sample;
}

double Median(std::vector<double> V) {
    if (V.empty()) return NAN;
    std::sort(V.begin(), V.end());
    const std::size_t N = V.size();
    return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

// One program's samples, or the rounds' ratios of ours to the floor.
struct TSeries {
    std::vector<double> Made, Mapped, Idle, Rss;
    void Add(const TSample& S) {
        Made.push_back(S.MadeMs);
        Mapped.push_back(S.MappedMs);
        Idle.push_back(S.IdleMs);
        Rss.push_back(S.PeakRssMiB);
    }
};

struct TPlatformResult {
    std::string Name;
    bool Maps = false;  // a window is mapped on an X server
    TSeries Ours, Floor, Ratios;
    int Failures = 0;
};

bool Verbose = false;

TPlatformResult Measure(const std::string& Name, const std::string& Dir, const std::vector<std::string>& Env,
                        TMapWatch* Watch, int Runs, int Warmups) {
    TPlatformResult Result;
    Result.Name = Name;
    Result.Maps = Watch != nullptr;
    const std::string Ours = Dir + "Dorvexe";
    const std::string Floor = Dir + "BareWindow";
    for (int I = 0; I < Warmups; ++I) {
        RunOnce(Ours, Env, Watch);
        RunOnce(Floor, Env, Watch);
    }
    for (int Round = 0; Round < Runs; ++Round) {
        // Taking turns in both orders: neither program always runs second.
        TSample OursSample, FloorSample;
        for (int Turn = 0; Turn < 2; ++Turn) {
            const bool OursNow = (Round + Turn) % 2 == 0;
            const TSample S = RunOnce(OursNow ? Ours : Floor, Env, Watch);
            (OursNow ? OursSample : FloorSample) = S;
            if (!S.Ok) {
                ++Result.Failures;
                continue;
            }
            (OursNow ? Result.Ours : Result.Floor).Add(S);
        }
        if (Verbose)
            std::fprintf(stderr,
                         "%s round %d: Dorvexe made %.2f mapped %.2f idle %.2f ms %.2f MiB, "
                         "BareWindow made %.2f mapped %.2f idle %.2f ms %.2f MiB\n",
                         Name.c_str(), Round, OursSample.MadeMs, OursSample.MappedMs, OursSample.IdleMs,
                         OursSample.PeakRssMiB, FloorSample.MadeMs, FloorSample.MappedMs, FloorSample.IdleMs,
                         FloorSample.PeakRssMiB);
        if (OursSample.Ok && FloorSample.Ok) {
            TSample Ratio;
            Ratio.MadeMs = OursSample.MadeMs / FloorSample.MadeMs;
            Ratio.MappedMs = Result.Maps ? OursSample.MappedMs / FloorSample.MappedMs : NAN;
            Ratio.IdleMs = OursSample.IdleMs / FloorSample.IdleMs;
            Ratio.PeakRssMiB = OursSample.PeakRssMiB / FloorSample.PeakRssMiB;
            Result.Ratios.Add(Ratio);
        }
    }
    return Result;
}

Bench::TRatioRow Row(const std::string& Name, const std::vector<double>& Ours, const std::vector<double>& Floor,
                     const std::vector<double>& Ratios, const char* Unit, double Goal) {
    Bench::TRatioRow R;
    R.Name = Name;
    R.Ours = "Dorvexe";
    R.Floor = "BareWindow";
    R.OursValue = Median(Ours);
    R.FloorValue = Median(Floor);
    R.Ratio = Median(Ratios);
    R.Unit = Unit;
    R.Goal = Goal;
    return R;
}

}  // namespace

int main(int ArgC, char** ArgV) {
    int Runs = 21;
    int Warmups = 2;
    std::string Dir = OwnDirectory();
    for (int I = 1; I < ArgC; ++I) {
        const std::string A = ArgV[I];
        if (A.rfind("--runs=", 0) == 0)
            Runs = std::max(1, std::atoi(A.c_str() + 7));
        else if (A.rfind("--warmups=", 0) == 0)
            Warmups = std::max(0, std::atoi(A.c_str() + 10));
        else if (A == "--verbose")
            Verbose = true;
        else {
            std::fprintf(stderr, "usage: %s [--runs=N] [--warmups=N] [--verbose]\n", ArgV[0]);
            return 2;
        }
    }
    const std::string Probe = Dir + "libDorvStartupProbe.so";
    // Private runtime and configuration directories: Qt does not complain of a
    // missing one, and neither Qt nor the window manager reads the user's
    // settings. No session bus, as in a session without one.
    char TemplateDir[] = "/tmp/dorv-startup-XXXXXX";
    const char* Made = mkdtemp(TemplateDir);
    const std::string Private = Made ? Made : "";
    const std::string RuntimeDir = Private + "/runtime", ConfigDir = Private + "/config";
    if (!Private.empty()) {
        mkdir(RuntimeDir.c_str(), 0700);
        mkdir(ConfigDir.c_str(), 0700);
    }
    const std::vector<std::pair<std::string, std::string>> Session = {
        {"XDG_RUNTIME_DIR", RuntimeDir},
        {"XDG_CONFIG_HOME", ConfigDir},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dorv-no-session-bus"},
        {"SESSION_MANAGER", ""}};
    auto ProgramSet = Session;
    ProgramSet.push_back({"LD_PRELOAD", Probe});
    ProgramSet.push_back({"DORV_STARTUP_PROBE_FD", std::to_string(ProbeFd)});

    std::vector<TPlatformResult> Results;
    {
        auto Set = ProgramSet;
        Set.push_back({"QT_QPA_PLATFORM", "offscreen"});
        Results.push_back(Measure("offscreen", Dir, Environment(Set), nullptr, Runs, Warmups));
    }
    std::vector<std::string> Notes;
    if (!OnPath("Xvfb")) {
        Notes.push_back("Xvfb is missing (Debian package xvfb): start-up on an X server skipped");
    } else {
        // Each on a server of its own, so that nothing of one series is left
        // on the screen of the other.
        for (const bool WithManager : {false, true}) {
            const std::string Name = WithManager ? "openbox" : "xvfb";
            if (WithManager && !OnPath("openbox")) {
                Notes.push_back("openbox is missing (Debian package openbox): start-up under a window manager skipped");
                continue;
            }
            TXServer Server;
            if (!Server.Start(Environment(Session))) {
                Notes.push_back("Xvfb did not start: start-up on " + Name + " skipped");
                continue;
            }
            if (WithManager && !Server.StartWindowManager(Environment(Session), Private + "/openbox-started")) {
                Notes.push_back("openbox did not take over the screen: start-up under it skipped");
                continue;
            }
            auto Set = ProgramSet;
            Set.push_back({"QT_QPA_PLATFORM", "xcb"});
            Set.push_back({"DISPLAY", Server.Display});
            Set.push_back({"WAYLAND_DISPLAY", ""});
            Results.push_back(Measure(Name, Dir, Environment(Set), &Server.Watch, Runs, Warmups));
        }
    }
    if (!Private.empty()) std::filesystem::remove_all(Private);

    const double Goal = 1.05;
    std::vector<Bench::TRatioRow> Rows;
    for (const TPlatformResult& R : Results) {
        if (R.Maps)
            Rows.push_back(Row("startup-mapped-" + R.Name, R.Ours.Mapped, R.Floor.Mapped, R.Ratios.Mapped, "ms", Goal));
        Rows.push_back(Row("startup-idle-" + R.Name, R.Ours.Idle, R.Floor.Idle, R.Ratios.Idle, "ms", Goal));
        Rows.push_back(Row("peak-rss-" + R.Name, R.Ours.Rss, R.Floor.Rss, R.Ratios.Rss, "MiB", Goal));
    }
    const std::string Title =
        "Start-up until the window is mapped on the X server (seen from outside) and until it is "
        "shown and idle (the probe), and peak RSS (medians of " +
        std::to_string(Runs) + " runs each, taking turns; ratio: the median of the rounds' ratios)";
    Bench::PrintTable(Title.c_str(), Rows);
    std::printf(
        "  xvfb: Xvfb without a window manager; openbox: the same under openbox; offscreen: Qt's offscreen "
        "platform, where nothing is mapped\n");
    for (const TPlatformResult& R : Results) {
        std::printf("  %s: application object being made at Dorvexe %.1f ms, BareWindow %.1f ms", R.Name.c_str(),
                    Median(R.Ours.Made), Median(R.Floor.Made));
        if (R.Maps)
            std::printf("; from there to mapped: %.1f ms, %.1f ms", Median(R.Ours.Mapped) - Median(R.Ours.Made),
                        Median(R.Floor.Mapped) - Median(R.Floor.Made));
        std::printf("; to shown and idle: %.1f ms, %.1f ms\n", Median(R.Ours.Idle) - Median(R.Ours.Made),
                    Median(R.Floor.Idle) - Median(R.Floor.Made));
        if (R.Failures) std::printf("  %s: %d runs failed and were left out\n", R.Name.c_str(), R.Failures);
    }
    std::printf("\n");
    for (const std::string& Note : Notes) std::printf("  %s\n", Note.c_str());
    if (!Notes.empty()) std::printf("\n");
    Bench::PrintRatioLines(Rows);
    int Failed = 0;
    for (const TPlatformResult& R : Results)
        if (R.Ratios.Idle.empty()) {
            std::fprintf(stderr, "StartupBench: no round on %s timed both programs\n", R.Name.c_str());
            ++Failed;
        }
    return Failed ? 1 : 0;
}
