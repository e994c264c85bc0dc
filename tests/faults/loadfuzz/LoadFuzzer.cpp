// The load fuzzer: damages good packages where the dynamic loader reads before
// any package code runs (program headers, the dynamic section, relocations,
// symbols, hash tables, version tables, initializer arrays, notes), loads
// each damaged copy through LoadPackage in a child process with a time limit,
// and sorts what became of it:
//
//   refused            LoadPackage failed with a message
//   loaded             loaded, its procedure called, unloaded
//   loader             crashed, hung or ended in the dynamic loader
//   class library      crashed or hung in the class library
//   class library, for the package's code
//                      the same, with the package's code further out on the
//                      stack (called through the package's own bindings) or
//                      inside an entry that works with tables that the
//                      package's code hands it (its unit table, the bounds of
//                      its export table)
//   package            crashed or hung in the package's own code
//   elsewhere          crashed or hung anywhere else
//
// This is the parent, a fork server: it starts the class library once and
// forks a child per mutant (Child.hpp), which it writes to a directory on
// tmpfs; the mutants are made in Mutations.hpp, a child's crash is sorted in
// CrashSorting.hpp.
//
//   LoadFuzzer [--first N] [--count N | --seconds S] [--timeout S] [--save DIR] [--strict] [--good FILE] TARGET...
//   LoadFuzzer --replay TARGET FILE...
//
// TARGET is FILE:PROCEDURE[:FORM]: a package to damage, the exported name of
// a procedure to call once it is loaded, and the form that the procedure shows
// modally, which is closed as soon as it shows. Mutants go round the targets.
// After the unload (or the refusal) each child walks the module list asking
// every module for the procedure's name, loads and unloads the package of
// --good (GoodPkg.bpl beside the program), and leaves through the program's
// normal exit; a death there counts as any other, with the step it died in.
// --first N starts the random choices of the mutations from N (1): the same N
// makes the same mutants. A child that runs longer than --timeout (10 s) has hung. Crashing and
// hanging mutants are saved in DIR for reproduction. --strict: exit 1 when
// any mutant crashed, hung or ended in the dynamic loader, in the class
// library on its own, or elsewhere (what the package's own code does is what
// no check of its file can vouch for). --probe names the library that shows
// where the loader calls initializers (LoaderProbe.so beside the program).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vcl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Child.hpp"
#include "CrashSorting.hpp"
#include "Fbpl1.h"
#include "Mutations.hpp"
#include "text/Cp1251.hpp"

namespace {

using namespace LoadFuzz;

// The first package is bound at load time, as in the host: the second one
// needs it.
const PackageUnitEntry UnitRows[] = {CLASS_LIBRARY_UNITS, UNIT_ENTRIES(Fbpl1)};

TReport* Shared = nullptr;
std::string MutantPath;   // of the file being loaded
std::string GoodPackage;  // loaded and unloaded by each child after the mutant

std::string Utf8(const AnsiString& Text) { return Vcl::Cp1251ToUtf8(std::string_view(Text.c_str(), Text.Length())); }

struct TTally {
    long Count[okKinds] = {};
    long Delayed[okKinds] = {};  // of those, the ones that ended after the unload or the refusal
    long Hung = 0, LoaderExits = 0;
    std::map<std::string, long> Reasons;  // of refusals, and where each crash was
};

// The reason without the file's path, which differs between runs.
std::string Reason(std::string Message, const std::string& Path) {
    for (std::size_t At; (At = Message.find(Path)) != std::string::npos;) Message.replace(At, Path.size(), "<file>");
    std::replace(Message.begin(), Message.end(), '\r', ' ');
    std::replace(Message.begin(), Message.end(), '\n', ' ');
    return Message;
}

struct TOutcome {
    int Kind;
    std::string Text;  // the refusal, or where it crashed
    bool Hung = false, LoaderExit = false;
    bool Delayed = false;  // ended after the mutant's unload or refusal
};

TOutcome RunOne(const TTarget& Target, int Seconds, const std::string& ErrorsPath) {
    std::memset(Shared, 0, sizeof *Shared);
    Shared->Kind = -1;
    std::fflush(nullptr);
    const pid_t Child = fork();
    if (Child < 0) throw std::runtime_error("cannot fork");
    if (Child == 0) {
        const int Errors = open(ErrorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(Null, 1);
        dup2(Errors, 2);
        LoadInChild(Target, MutantPath, GoodPackage, Seconds, *Shared);
    }
    // A child that does not end well after its own alarm is killed.
    const int Watch = static_cast<int>(syscall(SYS_pidfd_open, Child, 0));
    pollfd Wait{Watch, POLLIN, 0};
    if (Watch < 0 || poll(&Wait, 1, (Seconds + 5) * 1000) == 0) kill(Child, SIGKILL);
    if (Watch >= 0) close(Watch);
    int Status = 0;
    waitpid(Child, &Status, 0);

    TOutcome Result{okElsewhere, ""};
    Result.Delayed = Delayed(Shared->Stage);
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0 && Shared->Kind >= 0 &&
        std::strcmp(Shared->Stage, ExitStage) == 0) {
        Result.Kind = Shared->Kind;
        Result.Text = Shared->Kind == okRefused ? Reason(Shared->Message, MutantPath) : Shared->Message;
        return Result;
    }
    std::string Errors;
    {
        std::ifstream In(ErrorsPath);
        Errors.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 127 &&
        Errors.find("Inconsistency detected by ld.so") != std::string::npos) {
        Result.Kind = okLoader;
        Result.LoaderExit = true;
        Result.Text = "exit 127: " + Reason(Errors.substr(0, Errors.find('\n')), MutantPath);
        return Result;
    }
    if (Shared->Signal) {
        Result.Kind = Shared->Kind;
        Result.Hung = Shared->Signal == SIGALRM;
        Result.Text = std::string(Result.Hung ? "hung" : strsignal(Shared->Signal)) + " at " +
                      Reason(Shared->Where, MutantPath) + " (" + Shared->Stage + ")";
        return Result;
    }
    Result.Text = (WIFSIGNALED(Status) ? std::string("killed by ") + strsignal(WTERMSIG(Status))
                                       : "exit " + std::to_string(WEXITSTATUS(Status)) + ": " + Errors.substr(0, 200)) +
                  " (" + Shared->Stage + ")";
    Result.Hung = WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
    return Result;
}

void Count(TTally& Tally, const TOutcome& Outcome) {
    ++Tally.Count[Outcome.Kind];
    if (Outcome.Kind != okLoaded && Outcome.Kind != okRefused) Tally.Delayed[Outcome.Kind] += Outcome.Delayed;
    Tally.Hung += Outcome.Hung;
    Tally.LoaderExits += Outcome.LoaderExit;
    if (Outcome.Kind != okLoaded) ++Tally.Reasons[std::string(KindNames[Outcome.Kind]) + ": " + Outcome.Text];
}

void Print(const TTally& Tally, long Total, double Seconds) {
    std::printf("%ld mutants in %.1f s (%.2f ms each)\n", Total, Seconds, Total ? Seconds * 1000 / Total : 0.0);
    for (int K = 0; K < okKinds; ++K) {
        std::printf("  %-52s %ld", KindNames[K], Tally.Count[K]);
        if (K != okLoaded && K != okRefused) std::printf(" (%ld after the unload)", Tally.Delayed[K]);
        std::printf("\n");
    }
    std::printf("  of which hung %ld, ended by the dynamic loader (exit 127) %ld\n", Tally.Hung, Tally.LoaderExits);
    std::vector<std::pair<long, std::string>> Sorted;
    for (const auto& [Text, N] : Tally.Reasons) Sorted.emplace_back(N, Text);
    std::sort(Sorted.rbegin(), Sorted.rend());
    std::printf("Outcomes other than a load:\n");
    for (const auto& [N, Text] : Sorted) std::printf("  %8ld  %s\n", N, Text.c_str());
}

TTarget ParseTarget(const std::string& Text) {
    TTarget T;
    const auto First = Text.find(':');
    if (First == std::string::npos) throw std::runtime_error("a target is FILE:PROCEDURE[:FORM]: " + Text);
    T.File = Text.substr(0, First);
    const auto Second = Text.find(':', First + 1);
    T.Procedure = Text.substr(First + 1, Second == std::string::npos ? std::string::npos : Second - First - 1);
    if (Second != std::string::npos) T.Form = Text.substr(Second + 1);
    return T;
}

int Main(const std::vector<std::string>& Args) {
    std::uint64_t First = 1;
    long Wanted = 1000;
    double TimeLimit = 0;
    int Seconds = 10;
    bool Strict = false;
    std::string Save, Probe = Utf8(ExtractFilePath(ParamStr(0))) + "LoaderProbe.so";
    GoodPackage = Utf8(ExtractFilePath(ParamStr(0))) + "GoodPkg.bpl";
    std::vector<TTarget> Targets;
    std::vector<std::string> Replays;
    bool Replay = false;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        const auto Value = [&]() -> std::string {
            if (I + 1 >= Args.size()) throw std::runtime_error(A + " needs a value");
            return Args[++I];
        };
        if (A == "--first")
            First = std::stoull(Value());
        else if (A == "--count")
            Wanted = std::stol(Value());
        else if (A == "--seconds")
            TimeLimit = std::stod(Value());
        else if (A == "--timeout")
            Seconds = std::stoi(Value());
        else if (A == "--save")
            Save = Value();
        else if (A == "--strict")
            Strict = true;
        else if (A == "--probe")
            Probe = Value();
        else if (A == "--good")
            GoodPackage = Value();
        else if (A == "--replay")
            Replay = true;
        else if (Replay && !Targets.empty())
            Replays.push_back(A);
        else
            Targets.push_back(ParseTarget(A));
    }
    if (Targets.empty())
        throw std::runtime_error(
            "usage: LoadFuzzer [--first N] [--count N] [--seconds S] [--save DIR] [--strict] [--good FILE] "
            "FILE:PROCEDURE[:FORM]...");

    PrepareCrashSorting(Probe);
    // Vetted once here, the good package is loaded by each child as a file
    // that the class library knows already.
    try {
        UnloadPackage(LoadPackage(AnsiString(Vcl::Utf8ToCp1251(GoodPackage).c_str())));
    } catch (const Exception& E) {
        throw std::runtime_error("the good package " + GoodPackage + " cannot be loaded: " + Utf8(E.Message));
    }
    Shared = static_cast<TReport*>(
        mmap(nullptr, sizeof(TReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (Shared == MAP_FAILED) throw std::runtime_error("cannot share memory with the children");
    // The mutant lies in a directory of its own on tmpfs, under the name of
    // the package it damages; the packages it needs are loaded already.
    const std::string Work = "/dev/shm/dorv-loadfuzz-" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(Work);
    const std::string ErrorsPath = Work + "errors.txt";
    if (!Save.empty()) std::filesystem::create_directories(Save);

    TTally Tally;
    long Total = 0, Bads = 0;
    const auto Start = std::chrono::steady_clock::now();
    const auto Elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    };
    if (Replay) {
        for (const std::string& File : Replays) {
            MutantPath = Work + std::filesystem::path(Targets[0].File).filename().string();
            WriteBytes(MutantPath, ReadBytes(File));
            const TOutcome Outcome = RunOne(Targets[0], Seconds, ErrorsPath);
            std::printf("%s: %s: %s\n", File.c_str(), KindNames[Outcome.Kind], Outcome.Text.c_str());
            Count(Tally, Outcome);
            ++Total;
            Bads += Bad(Outcome.Kind);
        }
    } else {
        std::vector<TBytes> Goods;
        std::vector<TMutator> Mutators;
        Goods.reserve(Targets.size());
        for (std::size_t I = 0; I < Targets.size(); ++I) Goods.push_back(ReadBytes(Targets[I].File));
        for (std::size_t I = 0; I < Targets.size(); ++I) Mutators.emplace_back(Goods[I], First * 1000003 + I);
        for (; TimeLimit > 0 ? Elapsed() < TimeLimit : Total < Wanted; ++Total) {
            const std::size_t T = static_cast<std::size_t>(Total) % Targets.size();
            std::string What;
            const TBytes Mutant = Mutators[T].Next(What);
            MutantPath = Work + std::filesystem::path(Targets[T].File).filename().string();
            WriteBytes(MutantPath, Mutant);
            const TOutcome Outcome = RunOne(Targets[T], Seconds, ErrorsPath);
            Count(Tally, Outcome);
            if (Outcome.Kind == okLoaded || Outcome.Kind == okRefused) continue;
            Bads += Bad(Outcome.Kind);
            std::printf("mutant %ld of %s (%s): %s: %s\n", Total, Targets[T].File.c_str(), What.c_str(),
                        KindNames[Outcome.Kind], Outcome.Text.c_str());
            if (!Save.empty())
                WriteBytes(Save + "/" + std::to_string(First) + "-" + std::to_string(Total) + "-" +
                               std::filesystem::path(Targets[T].File).filename().string(),
                           Mutant);
        }
    }
    Print(Tally, Total, Elapsed());
    std::filesystem::remove_all(Work);
    return Strict && Bads > 0 ? 1 : 0;
}

}  // namespace

extern const PackageInfoTable Sysinit::ProgramUnits = {static_cast<int>(std::size(UnitRows)), UnitRows};

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> Args;
    for (int I = 1; I <= ParamCount(); ++I) Args.push_back(Utf8(ParamStr(I)));
    try {
        return Main(Args);
    } catch (const TChildDone&) {
        // A child leaves through the program's normal exit.
        return 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "LoadFuzzer: %s\n", E.what());
        return 2;
    }
}
