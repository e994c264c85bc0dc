/*
 * Gives the tests a scratch directory, whole-file reading and writing, and a way to run a program
 * and collect its exit code and standard error. Failures to set these up are thrown as
 * runtime_error, which ends the test concerned.
 */
#include "TestFiles.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Vcl::Testing {

TScratchDirectory::TScratchDirectory() {
    // mkdtemp replaces the six X in place, so the final name is known only after the call.
    std::string Template = (std::filesystem::temp_directory_path() / "vcl-resources-XXXXXX").string();
    if (!mkdtemp(Template.data())) throw std::runtime_error("cannot make a temporary directory");
    Dir = Template;
}

TScratchDirectory::~TScratchDirectory() {
    // With an error code remove_all does not throw its filesystem errors, which would end the
    // process if they left a destructor.
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
}

TBytes ReadBytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw std::runtime_error("cannot read " + Path);
    return TBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& Path, const TBytes& Content) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
    if (!Out) throw std::runtime_error("cannot write " + Path);
}

void WriteText(const std::string& Path, const std::string& Content) {
    WriteBytes(Path, TBytes(Content.begin(), Content.end()));
}

bool FileExists(const std::string& Path) { return std::filesystem::exists(Path); }

TRun RunProgram(const std::string& Path, const std::vector<std::string>& Arguments) {
    int Pipe[2];
    if (pipe(Pipe) != 0) throw std::runtime_error("cannot make a pipe");
    std::vector<char*> Argv;
    Argv.push_back(const_cast<char*>(Path.c_str()));
    for (const auto& Argument : Arguments) Argv.push_back(const_cast<char*>(Argument.c_str()));
    // execv finds the end of the arguments by this null pointer.
    Argv.push_back(nullptr);
    const pid_t Child = fork();
    if (Child < 0) throw std::runtime_error("cannot start " + Path);
    if (Child == 0) {
        dup2(Pipe[1], STDERR_FILENO);
        close(Pipe[0]);
        close(Pipe[1]);
        execv(Path.c_str(), Argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
    // While the parent held this end open, the read loop would never see the end of the pipe.
    close(Pipe[1]);
    TRun Run;
    char Buffer[4096];
    for (ssize_t Got; (Got = read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Run.Errors.append(Buffer, static_cast<std::size_t>(Got));
    close(Pipe[0]);
    int Status = 0;
    // Waiting comes after reading, because a child that fills the pipe would block and never exit.
    waitpid(Child, &Status, 0);
    if (WIFEXITED(Status)) Run.ExitCode = WEXITSTATUS(Status);
    return Run;
}

}  // namespace Vcl::Testing
