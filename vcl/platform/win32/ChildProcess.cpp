// Child processes with CreateProcessW: standard output and error read from
// pipes by one thread each, the child killed when its time is up.
#include "platform/ChildProcess.hpp"

#include <windows.h>

#include <stdexcept>

#include "WideText.hpp"

namespace Vcl::Platform {

namespace {

// One argument as the C run time's parser reads it back: quoted when it must
// be, with its quotes and the backslashes before them escaped.
std::wstring Quoted(const std::wstring& Argument) {
    if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return Argument;
    std::wstring Result = L"\"";
    std::size_t Backslashes = 0;
    for (const wchar_t C : Argument) {
        if (C == L'\\') {
            ++Backslashes;
            continue;
        }
        Result.append(C == L'"' ? Backslashes * 2 + 1 : Backslashes, L'\\');
        Backslashes = 0;
        Result += C;
    }
    Result.append(Backslashes * 2, L'\\');
    return Result + L"\"";
}

// The environment block: this process's variables, each NAME=VALUE of
// Overrides set over them. Names are compared without regard to case, as
// Windows does.
std::wstring EnvironmentBlock(const std::vector<std::string>& Overrides) {
    std::vector<std::wstring> Variables;
    if (wchar_t* Block = GetEnvironmentStringsW()) {
        for (const wchar_t* Variable = Block; *Variable; Variable += wcslen(Variable) + 1)
            Variables.emplace_back(Variable);
        FreeEnvironmentStringsW(Block);
    }
    const auto NameOf = [](const std::wstring& Variable) {
        // A name may begin with '=' (the drives' current directories).
        const std::size_t Equals = Variable.find(L'=', 1);
        std::wstring Name = Variable.substr(0, Equals);
        CharUpperBuffW(Name.data(), static_cast<DWORD>(Name.size()));
        return Name;
    };
    for (const std::string& Override : Overrides) {
        const std::wstring Variable = Wide(Override);
        const std::wstring Name = NameOf(Variable);
        std::erase_if(Variables, [&](const std::wstring& Old) { return NameOf(Old) == Name; });
        Variables.push_back(Variable);
    }
    std::wstring Block;
    for (const std::wstring& Variable : Variables) Block += Variable + L'\0';
    return Block + L'\0';
}

struct THandle {
    HANDLE Value = nullptr;
    ~THandle() {
        if (Value && Value != INVALID_HANDLE_VALUE) CloseHandle(Value);
    }
};

void Pipe(THandle& Read, THandle& Write) {
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    if (!CreatePipe(&Read.Value, &Write.Value, &Inherit, 0))
        throw std::runtime_error("cannot make a pipe: " + SystemMessage(GetLastError()));
    // Only the child's end is inherited.
    SetHandleInformation(Read.Value, HANDLE_FLAG_INHERIT, 0);
}

// Reads a pipe to its end on a thread of its own.
struct TDrain {
    HANDLE From;
    std::string* Into;
    static DWORD WINAPI Run(void* Argument) {
        const auto* Drain = static_cast<TDrain*>(Argument);
        char Buffer[4096];
        DWORD Got = 0;
        while (ReadFile(Drain->From, Buffer, sizeof Buffer, &Got, nullptr) && Got > 0) Drain->Into->append(Buffer, Got);
        return 0;
    }
};

}  // namespace

TChildRun RunChild(const std::string& Path, const std::vector<std::string>& Arguments,
                   const std::vector<std::string>& Environment, int TimeoutMs, const std::string& WorkingDirectory) {
    THandle OutRead, OutWrite, ErrRead, ErrWrite, Input;
    Pipe(OutRead, OutWrite);
    Pipe(ErrRead, ErrWrite);
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    Input.Value = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, OPEN_EXISTING, 0,
                              nullptr);

    std::wstring CommandLine = Quoted(Wide(Path));
    for (const std::string& Argument : Arguments) CommandLine += L' ' + Quoted(Wide(Argument));
    std::wstring Block = EnvironmentBlock(Environment);
    const std::wstring Directory = Wide(WorkingDirectory);

    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = Input.Value;
    Startup.hStdOutput = OutWrite.Value;
    Startup.hStdError = ErrWrite.Value;
    PROCESS_INFORMATION Process{};
    if (!CreateProcessW(Wide(Path).c_str(), CommandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        Block.data(), Directory.empty() ? nullptr : Directory.c_str(), &Startup, &Process))
        throw std::runtime_error("cannot start " + Path + ": " + SystemMessage(GetLastError()));
    THandle ProcessHandle{Process.hProcess}, Thread{Process.hThread};
    // The child holds its ends now; ours would keep the pipes open for good.
    CloseHandle(OutWrite.Value);
    OutWrite.Value = nullptr;
    CloseHandle(ErrWrite.Value);
    ErrWrite.Value = nullptr;

    TChildRun Run;
    TDrain Drains[2] = {{OutRead.Value, &Run.Output}, {ErrRead.Value, &Run.Errors}};
    THandle Readers[2];
    for (int I = 0; I < 2; ++I) {
        Readers[I].Value = CreateThread(nullptr, 0, &TDrain::Run, &Drains[I], 0, nullptr);
        if (!Readers[I].Value) {
            TerminateProcess(Process.hProcess, 1);
            throw std::runtime_error("cannot read from " + Path + ": " + SystemMessage(GetLastError()));
        }
    }
    if (WaitForSingleObject(Process.hProcess, TimeoutMs < 0 ? INFINITE : static_cast<DWORD>(TimeoutMs)) ==
        WAIT_TIMEOUT) {
        Run.TimedOut = true;
        TerminateProcess(Process.hProcess, 1);
        WaitForSingleObject(Process.hProcess, INFINITE);
    }
    // What the child wrote is read to its end; a grandchild that inherited
    // the pipes could keep them open, so the reads end a while after the
    // child, whatever it left behind.
    for (THandle& Reader : Readers)
        if (WaitForSingleObject(Reader.Value, 2000) == WAIT_TIMEOUT) {
            CancelSynchronousIo(Reader.Value);
            WaitForSingleObject(Reader.Value, INFINITE);
        }
    DWORD Code = 0;
    GetExitCodeProcess(Process.hProcess, &Code);
    // A process ended by an exception has its code as exit code (0xC0000005 and the like).
    if (!Run.TimedOut) {
        if (Code >= 0xC0000000u)
            Run.Signal = static_cast<int>(Code);
        else
            Run.ExitCode = static_cast<int>(Code);
    }
    return Run;
}

}  // namespace Vcl::Platform
