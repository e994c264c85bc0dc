#include "UnloadCheck.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

extern char** environ;

namespace Bplinfo {

namespace {

using nlohmann::json;

// A package's load and unload take milliseconds; one that takes this long hangs.
constexpr auto ChildTimeLimit = std::chrono::seconds(60);

struct TChildResult {
    int Status = 0;
    bool TimedOut = false;
    std::string Out, Err;
};

// Runs the program with these arguments, collecting its output; the child
// sees Qt's offscreen platform, since it needs no display.
TChildResult RunChild(const std::vector<std::string>& Arguments) {
    int OutPipe[2], ErrPipe[2];
    if (pipe2(OutPipe, O_CLOEXEC) != 0) throw EReadError(std::string("cannot run the check: ") + std::strerror(errno));
    if (pipe2(ErrPipe, O_CLOEXEC) != 0) {
        close(OutPipe[0]);
        close(OutPipe[1]);
        throw EReadError(std::string("cannot run the check: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, ErrPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> Environment;
    for (char** Variable = environ; *Variable; ++Variable)
        if (std::strncmp(*Variable, "QT_QPA_PLATFORM=", 16) != 0) Environment.emplace_back(*Variable);
    Environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> Env, Argv;
    for (std::string& Variable : Environment) Env.push_back(Variable.data());
    Env.push_back(nullptr);
    std::vector<std::string> Args = Arguments;
    for (std::string& Argument : Args) Argv.push_back(Argument.data());
    Argv.push_back(nullptr);
    pid_t Child = 0;
    const int Spawned = posix_spawn(&Child, Args.front().c_str(), &Actions, nullptr, Argv.data(), Env.data());
    posix_spawn_file_actions_destroy(&Actions);
    close(OutPipe[1]);
    close(ErrPipe[1]);
    if (Spawned != 0) {
        close(OutPipe[0]);
        close(ErrPipe[0]);
        throw EReadError("cannot run " + Args.front() + ": " + std::strerror(Spawned));
    }

    TChildResult Result;
    pollfd Fds[2] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
    std::string* Sinks[2] = {&Result.Out, &Result.Err};
    const auto Deadline = std::chrono::steady_clock::now() + ChildTimeLimit;
    int Open = 2;
    while (Open > 0) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) {
            Result.TimedOut = true;
            kill(Child, SIGKILL);
            break;
        }
        if (poll(Fds, 2, static_cast<int>(Left.count())) < 0 && errno != EINTR) break;
        for (int I = 0; I < 2; ++I) {
            if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char Buffer[4096];
            const ssize_t Got = read(Fds[I].fd, Buffer, sizeof Buffer);
            if (Got > 0) {
                Sinks[I]->append(Buffer, static_cast<std::size_t>(Got));
            } else if (Got == 0 || errno != EINTR) {
                close(Fds[I].fd);
                Fds[I].fd = -1;
                --Open;
            }
        }
    }
    for (const pollfd& Fd : Fds)
        if (Fd.fd >= 0) close(Fd.fd);
    while (waitpid(Child, &Result.Status, 0) < 0 && errno == EINTR) {
    }
    return Result;
}

std::string BaseName(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

// "Fbpl2::Initialize()" names the unit Fbpl2, as does "@@Fbpl2@Initialize".
std::string UnitOf(const std::string& Entry) {
    for (const char* Suffix : {"::Initialize()", "::Finalize()", "@Initialize", "@Finalize"}) {
        const std::size_t Length = std::strlen(Suffix);
        if (Entry.size() > Length && Entry.compare(Entry.size() - Length, Length, Suffix) == 0) {
            std::string Unit = Entry.substr(0, Entry.size() - Length);
            return Unit.rfind("@@", 0) == 0 ? Unit.substr(2) : Unit;
        }
    }
    return Entry;
}

std::string Tail(const std::string& Text) {
    return Text.size() > 2000 ? "..." + Text.substr(Text.size() - 2000) : Text;
}

}  // namespace

TUnloadCheck CheckUnload(const TModuleReport& Report, const std::string& CheckProgram) {
    if (!Report.IsPackage()) throw EReadError(Report.FileName + ": not a package: only a package can be loaded by LoadPackage");
    // A bare name would be looked up beside the checking program.
    std::vector<std::string> Arguments = {CheckProgram, std::filesystem::absolute(Report.FileName).lexically_normal()};
    if (!Report.WillUnload()) Arguments.emplace_back("--loader-too");
    const TChildResult Child = RunChild(Arguments);
    const std::string Errors = Child.Err.empty() ? std::string() : "; it said: " + Tail(Child.Err);
    if (Child.TimedOut)
        throw EReadError(Report.FileName + ": the check did not end within " + std::to_string(ChildTimeLimit.count()) +
                         " seconds and was stopped" + Errors);
    if (WIFSIGNALED(Child.Status))
        throw EReadError(Report.FileName + ": the check crashed (" + strsignal(WTERMSIG(Child.Status)) +
                         ") while loading or unloading the package" + Errors);
    if (!WIFEXITED(Child.Status) || WEXITSTATUS(Child.Status) != 0)
        throw EReadError(Report.FileName + ": the check failed (exit code " + std::to_string(WEXITSTATUS(Child.Status)) + ")" +
                         Errors);

    TUnloadCheck Check;
    Check.FileName = Report.FileName;
    try {
        const json Json = json::parse(Child.Out);
        Check.Loaded = Json.at("load").at("ok").get<bool>();
        Check.LoadMessage = Json.at("load").value("message", "");
        if (Json.contains("loader_alone")) {
            Check.LoaderAlone = Json["loader_alone"].at("ok").get<bool>();
            Check.LoaderAloneMessage = Json["loader_alone"].value("message", "");
        }
        if (Json.contains("unload")) {
            Check.Unloaded = Json["unload"].at("ok").get<bool>();
            Check.UnloadMessage = Json["unload"].value("message", "");
        }
        Check.RegionsBefore = Json.at("regions_before").get<int>();
        Check.RegionsLoaded = Json.value("regions_loaded", 0);
        Check.RegionsAfter = Json.at("regions_after").get<int>();
        Check.InModuleListAfter = Json.at("in_module_list_after").get<bool>();
        Check.LoaderHoldsAfter = Json.at("loader_holds_after").get<bool>();

        // Each module's file is read once to name the entries it holds.
        std::map<std::string, std::optional<TModuleReport>> Modules;
        for (const json& Row : Json.at("rows")) {
            TRowRun Run;
            Run.Row = Row.at("row").get<int>();
            Run.Initialization = Row.at("initialization").get<bool>();
            for (const json& Counter : Row.at("counters")) Run.Counters.emplace_back(Counter.at(0).get<int>(), Counter.at(1).get<int>());
            if (Row.contains("module")) {
                const std::string Module = Row["module"].get<std::string>();
                Run.Module = BaseName(Module);
                auto [Found, New] = Modules.try_emplace(Module);
                if (New) {
                    try {
                        Found->second = ReadModuleReport(Module);
                    } catch (const EReadError&) {
                    }
                }
                if (Found->second) Run.Unit = UnitOf(FunctionAt(*Found->second, Row.at("offset").get<std::uint64_t>()));
            }
            Check.Rows.push_back(std::move(Run));
        }
    } catch (const json::exception& E) {
        throw EReadError(Report.FileName + ": the check's report cannot be read: " + E.what() + Errors);
    }
    for (const Vcl::Platform::TUnloadFinding& Finding : Report.UnloadFindings)
        if (Finding.KeepsMapped) Check.Causes.push_back(Finding);
    return Check;
}

}  // namespace Bplinfo
