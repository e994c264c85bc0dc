#include "TestSupport.hpp"

#include "Windows.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Vcl::Testing {

int RunGoogleTests() {
    std::vector<std::string> Arguments;
    for (int I = 0; I <= System::ParamCount(); ++I) Arguments.emplace_back(System::ParamStr(I).c_str());
    std::vector<char*> ArgV;
    for (std::string& A : Arguments) ArgV.push_back(A.data());
    int ArgC = static_cast<int>(ArgV.size());
    ArgV.push_back(nullptr);  // argv ends with a null, as GoogleTest expects when it removes its flags
    testing::InitGoogleTest(&ArgC, ArgV.data());
    return RUN_ALL_TESTS();
}

int ModuleCount() {
    int Count = 0;
    for (const System::TLibModule* M = System::LibModuleList; M; M = M->Next) ++Count;
    return Count;
}

System::HINST LoadedModule(const std::string& FileName) {
    for (const System::TLibModule* M = System::LibModuleList; M; M = M->Next) {
        char Buffer[4096];
        Windows::GetModuleFileNameA(M->Instance, Buffer, sizeof Buffer);
        const std::string Path = Buffer;
        if (Path.substr(Path.rfind('/') + 1) == FileName) return M->Instance;
    }
    return 0;
}

std::string Escaped(std::string_view Bytes) {
    std::string Out;
    for (const char Byte : Bytes) {
        const auto C = static_cast<unsigned char>(Byte);
        if (C >= 0x20 && C < 0x7F && C != '\\') {
            Out += Byte;
        } else {
            char Code[8];
            std::snprintf(Code, sizeof Code, "\\x%02X", C);
            Out += Code;
        }
    }
    return Out;
}

std::string ProgramDirectory() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

namespace {

template <class Predicate>
int CountMaps(Predicate Matches) {
    std::ifstream Maps("/proc/self/maps");
    int Count = 0;
    for (std::string Line; std::getline(Maps, Line);)
        if (Matches(Line)) ++Count;
    return Count;
}

}  // namespace

int MappedRegions(const std::string& FileName) {
    return CountMaps([&](const std::string& Line) {
        return Line.size() >= FileName.size() && Line.compare(Line.size() - FileName.size(), FileName.size(), FileName) == 0 &&
               (Line.size() == FileName.size() || Line[Line.size() - FileName.size() - 1] == '/');
    });
}

int AllMappedRegions() {
    return CountMaps([](const std::string&) { return true; });
}

int FileMappedRegions() {
    return CountMaps([](const std::string& Line) { return Line.find(" /") != std::string::npos; });
}

TTempDirectory::TTempDirectory() {
    std::string Template = (std::filesystem::temp_directory_path() / "dorv-test-XXXXXX").string();
    if (!mkdtemp(Template.data())) throw std::runtime_error("cannot create a temporary directory");
    Dir = Template + "/";
}

TTempDirectory::~TTempDirectory() {
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
}

void CopyFile(const std::string& From, const std::string& To) {
    std::filesystem::copy_file(From, To, std::filesystem::copy_options::overwrite_existing);
}

void WriteFile(const std::string& Path, const std::string& Content) {
    std::ofstream Out(Path, std::ios::binary);
    Out << Content;
    if (!Out) throw std::runtime_error("cannot write " + Path);
}

}  // namespace Vcl::Testing

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>

extern char** environ;

namespace Vcl::Testing {

TProgramRun RunProgramFile(const std::string& Path, const std::vector<std::string>& Arguments,
                           const std::vector<std::string>& ExtraEnvironment, int TimeoutMs,
                           const std::string& WorkingDirectory) {
    TProgramRun Run;
    int Out[2], Err[2];
    if (pipe2(Out, O_CLOEXEC) != 0 || pipe2(Err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    if (!WorkingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&Actions, WorkingDirectory.c_str());
    std::vector<std::string> Args{Path};
    Args.insert(Args.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> ArgV;
    for (auto& A : Args) ArgV.push_back(A.data());
    ArgV.push_back(nullptr);
    std::vector<std::string> Env;
    for (char** E = environ; *E; ++E) Env.emplace_back(*E);
    Env.insert(Env.end(), ExtraEnvironment.begin(), ExtraEnvironment.end());
    std::vector<char*> EnvP;
    for (auto& E : Env) EnvP.push_back(E.data());
    EnvP.push_back(nullptr);
    pid_t Child = 0;
    const int Spawned = posix_spawn(&Child, Path.c_str(), &Actions, nullptr, ArgV.data(), EnvP.data());
    posix_spawn_file_actions_destroy(&Actions);
    close(Out[1]);
    close(Err[1]);
    if (Spawned != 0) {
        close(Out[0]);
        close(Err[0]);
        throw std::runtime_error("cannot start " + Path);
    }
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    pollfd Fds[2] = {{Out[0], POLLIN, 0}, {Err[0], POLLIN, 0}};
    std::string* Sinks[2] = {&Run.Output, &Run.Errors};
    int Open = 2;
    while (Open > 0) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
        if (Left <= 0) {
            Run.TimedOut = true;
            kill(Child, SIGKILL);
            break;
        }
        if (poll(Fds, 2, static_cast<int>(Left)) < 0) break;
        for (int I = 0; I < 2; ++I) {
            if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char Buffer[4096];
            const ssize_t Got = read(Fds[I].fd, Buffer, sizeof Buffer);
            if (Got > 0) {
                Sinks[I]->append(Buffer, static_cast<std::size_t>(Got));
            } else {
                close(Fds[I].fd);
                Fds[I].fd = -1;
                --Open;
            }
        }
    }
    for (auto& Fd : Fds)
        if (Fd.fd >= 0) close(Fd.fd);
    int Status = 0;
    waitpid(Child, &Status, 0);
    if (WIFEXITED(Status)) Run.ExitCode = WEXITSTATUS(Status);
    if (WIFSIGNALED(Status)) Run.Signal = WTERMSIG(Status);
    return Run;
}

}  // namespace Vcl::Testing
