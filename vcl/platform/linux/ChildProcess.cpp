/*
 * Starts a program with its output and errors on two pipes, gathers both until they end or the
 * time runs out, then reaps it and reports how it ended. Reading both pipes in one poll loop keeps
 * the child from blocking on a full pipe while the parent waits on the other.
 */
#include "platform/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace Vcl::Platform {

namespace {

// Closes what it holds on every way out.
struct TPipe {
    int Ends[2] = {-1, -1};
    TPipe() {
        if (pipe2(Ends, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    ~TPipe() {
        for (const int End : Ends)
            if (End >= 0) close(End);
    }
    // The -1 keeps the destructor from closing the same number again, which may by then belong to
    // another descriptor.
    void Close(int Which) {
        close(Ends[Which]);
        Ends[Which] = -1;
    }
};

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& Overrides) {
    std::vector<std::string> Result;
    for (char** Variable = environ; *Variable; ++Variable) {
        const char* Equals = std::strchr(*Variable, '=');
        // For "PATH=/bin" the length is 4, so an override "PATH=" matches and empties it, while
        // "PATHX=1" has an X at index 4 and does not.
        const std::size_t NameLength = Equals ? static_cast<std::size_t>(Equals - *Variable) : std::strlen(*Variable);
        bool Overridden = false;
        for (const std::string& Override : Overrides)
            if (Override.size() > NameLength && Override[NameLength] == '=' &&
                Override.compare(0, NameLength, *Variable, NameLength) == 0)
                Overridden = true;
        if (!Overridden) Result.emplace_back(*Variable);
    }
    Result.insert(Result.end(), Overrides.begin(), Overrides.end());
    return Result;
}

// The pointers borrow from Texts, which must stay alive and unchanged while they are used; the
// closing null marks the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& Texts) {
    std::vector<char*> Result;
    for (std::string& Text : Texts) Result.push_back(Text.data());
    Result.push_back(nullptr);
    return Result;
}

}  // namespace

TChildRun RunChild(const std::string& Path, const std::vector<std::string>& Arguments,
                   const std::vector<std::string>& Environment, int TimeoutMs, const std::string& WorkingDirectory) {
    TPipe Out, Err;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Out.Ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, Err.Ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!WorkingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&Actions, WorkingDirectory.c_str());
    std::vector<std::string> Args{Path};
    Args.insert(Args.end(), Arguments.begin(), Arguments.end());
    std::vector<std::string> Env = EnvironmentWith(Environment);
    const std::vector<char*> ArgV = Pointers(Args), EnvP = Pointers(Env);
    pid_t Child = 0;
    const int Spawned = posix_spawn(&Child, Path.c_str(), &Actions, nullptr, ArgV.data(), EnvP.data());
    posix_spawn_file_actions_destroy(&Actions);
    // While the parent holds a write end, the read end never reports end of file.
    Out.Close(1);
    Err.Close(1);
    // posix_spawn returns its error number, so errno is not consulted.
    if (Spawned != 0) throw std::runtime_error("cannot start " + Path + ": " + std::strerror(Spawned));

    TChildRun Run;
    // One deadline covers all the reading: with 1000 ms, output arriving after 300 leaves 700 for
    // the next poll.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    pollfd Fds[2] = {{Out.Ends[0], POLLIN, 0}, {Err.Ends[0], POLLIN, 0}};
    std::string* Sinks[2] = {&Run.Output, &Run.Errors};
    int Open = 2;
    while (Open > 0) {
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
        if (Left <= 0) {
            Run.TimedOut = true;
            kill(Child, SIGKILL);
            break;
        }
        if (poll(Fds, 2, static_cast<int>(Left)) < 0) {
            if (errno == EINTR) continue;
            kill(Child, SIGKILL);
            break;
        }
        for (int I = 0; I < 2; ++I) {
            // A hang-up can come with bytes still in the pipe, so reading goes on until read
            // returns 0.
            if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char Buffer[4096];
            const ssize_t Got = read(Fds[I].fd, Buffer, sizeof Buffer);
            if (Got > 0) {
                Sinks[I]->append(Buffer, static_cast<std::size_t>(Got));
            } else if (Got == 0 || errno != EINTR) {
                // poll skips negative descriptors; the pipe object still owns the real one and
                // closes it.
                Fds[I].fd = -1;
                --Open;
            }
        }
    }
    int Status = 0;
    // Runs after a kill too, so the child leaves no zombie.
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(Status)) Run.ExitCode = WEXITSTATUS(Status);
    if (WIFSIGNALED(Status)) Run.Signal = WTERMSIG(Status);
    return Run;
}

}  // namespace Vcl::Platform
