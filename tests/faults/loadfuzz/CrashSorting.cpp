#include "CrashSorting.hpp"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace LoadFuzz {

namespace {

TReport* Shared = nullptr;
std::uintptr_t Faulting = 0;  // the faulting instruction's address
char MutantPathCopy[4096];    // of the damaged package, for the signal handler

// The text of /proc/self/maps into Buffer, zero-terminated, read with system
// calls alone: the signal handler may not allocate. Each caller has a buffer
// of its own, so that one may ask while another walks its lines.
bool ReadMappings(char* Buffer, std::size_t Size) {
    const int Fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return false;
    std::size_t Length = 0;
    for (ssize_t Got; Length < Size - 1 && (Got = read(Fd, Buffer + Length, Size - 1 - Length)) > 0;)
        Length += static_cast<std::size_t>(Got);
    close(Fd);
    Buffer[Length] = 0;
    return true;
}

// The mapping of /proc/self/maps that holds Address, read with system calls
// alone: the signal handler may not allocate.
bool MappingOf(std::uintptr_t Address, char* Name, std::size_t NameSize) {
    static char Buffer[1 << 17];
    if (!ReadMappings(Buffer, sizeof Buffer)) return false;
    for (char* Line = Buffer; *Line;) {
        char* End = std::strchr(Line, '\n');
        if (End) *End = 0;
        char* Dash = nullptr;
        const unsigned long long Low = std::strtoull(Line, &Dash, 16);
        const unsigned long long High = std::strtoull(Dash + 1, nullptr, 16);
        if (Address >= Low && Address < High) {
            const char* Path = std::strchr(Line, '/');
            if (!Path) Path = std::strchr(Line, '[');
            std::snprintf(Name, NameSize, "%s", Path ? Path : "anonymous memory");
            // The offset in the file, for addr2line.
            char* Field = std::strchr(Dash, ' ');
            if (Field) Field = std::strchr(Field + 1, ' ');
            if (Path && *Path == '/' && Field) {
                const unsigned long long Offset = std::strtoull(Field + 1, nullptr, 16);
                const std::size_t Used = std::strlen(Name);
                std::snprintf(Name + Used, NameSize - Used, "+0x%llx", Offset + (Address - Low));
            }
            return true;
        }
        if (!End) break;
        Line = End + 1;
    }
    return false;
}

// Whether Address lies in an executable mapping (read with system calls
// alone, as MappingOf).
bool PackageCode(std::uintptr_t Address) {
    static char Buffer[1 << 17];
    if (!ReadMappings(Buffer, sizeof Buffer)) return false;
    for (char* Line = Buffer; *Line;) {
        char* Dash = nullptr;
        const unsigned long long Low = std::strtoull(Line, &Dash, 16);
        const unsigned long long High = std::strtoull(Dash + 1, nullptr, 16);
        char* Permissions = std::strchr(Dash, ' ');
        if (Address >= Low && Address < High) return Permissions && Permissions[3] == 'x';
        char* End = std::strchr(Line, '\n');
        if (!End) break;
        Line = End + 1;
    }
    return false;
}

int KindOfMapping(const char* Name) {
    const char* Plus = std::strrchr(Name, '+');
    const std::size_t Length = Plus ? static_cast<std::size_t>(Plus - Name) : std::strlen(Name);
    if (std::strstr(Name, "/ld-linux")) return okLoader;
    if (Length == std::strlen(MutantPathCopy) && std::strncmp(Name, MutantPathCopy, Length) == 0) return okPackage;
    if (Length >= 10 && std::strncmp(Name + Length - 10, "/Vcl50.bpl", 10) == 0) return okClassLibrary;
    return okElsewhere;
}

// The class library's entries that work with tables that the package's own
// code hands them at run time: its unit table (PackageLoad, PackageUnload)
// and the bounds of its export table (AttachPackage, DetachPackage).
struct TRange {
    std::uintptr_t Begin, End;
};
TRange OnBehalf[4];
// The class library's entries that call the package's own entries
// (Initialize, Finalize, its unit table's rows): a jump to where nothing is
// mapped that returns to one of these came from the package's code.
TRange CallsIntoPackage[4];

bool Inside(const TRange* Ranges, std::size_t Count, std::uintptr_t Address) {
    for (std::size_t I = 0; I < Count; ++I)
        if (Address >= Ranges[I].Begin && Address < Ranges[I].End) return true;
    return false;
}

TRange RangeOf(const char* Name) {
    void* Address = dlsym(RTLD_DEFAULT, Name);
    Dl_info Info{};
    ElfW(Sym)* Symbol = nullptr;
    if (!Address || !dladdr1(Address, &Info, reinterpret_cast<void**>(&Symbol), RTLD_DL_SYMENT) || !Symbol)
        throw std::runtime_error(std::string("the class library has no ") + Name);
    return {reinterpret_cast<std::uintptr_t>(Address), reinterpret_cast<std::uintptr_t>(Address) + Symbol->st_size};
}

void FindEntriesOnBehalf() {
    const char* const Names[] = {"_ZN6System11PackageLoadEPKNS_16PackageInfoTableE",
                                 "_ZN6System13PackageUnloadEPKNS_16PackageInfoTableE",
                                 "_ZN7Sysinit13AttachPackageEPN6System10TLibModuleEPiPFiimPvE",
                                 "_ZN7Sysinit13DetachPackageEPN6System10TLibModuleEPiPFiimPvE"};
    for (std::size_t I = 0; I < std::size(Names); ++I) OnBehalf[I] = RangeOf(Names[I]);
    const char* const Callers[] = {
        "_ZN6System11PackageLoadEPKNS_16PackageInfoTableE", "_ZN6System13PackageUnloadEPKNS_16PackageInfoTableE",
        "_ZN8Sysutils11LoadPackageERKN6System10AnsiStringE", "_ZN8Sysutils13UnloadPackageEi"};
    for (std::size_t I = 0; I < std::size(Callers); ++I) CallsIntoPackage[I] = RangeOf(Callers[I]);
}

// Where the dynamic loader calls a module's initializers and finalizers: a
// crash whose return address is one of these is in the package's own code,
// which may have left no frame of its own (a tail call through its
// bindings). Learnt from a probe library that keeps them.
std::uintptr_t LoaderCallsPackage[4];

void FindLoaderCalls(const std::string& Probe) {
    void* Library = dlopen(Probe.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library) throw std::runtime_error("cannot open the probe " + Probe + ": " + dlerror());
    const auto* Returns = static_cast<const std::uintptr_t*>(dlsym(Library, "ProbeReturns"));
    auto** Sink = static_cast<std::uintptr_t**>(dlsym(Library, "ProbeSink"));
    if (!Returns || !Sink) throw std::runtime_error("the probe keeps no return addresses");
    std::memcpy(LoaderCallsPackage, Returns, sizeof LoaderCallsPackage);
    *Sink = LoaderCallsPackage;
    dlclose(Library);
}

bool CallsPackage(std::uintptr_t Return) {
    for (const std::uintptr_t R : LoaderCallsPackage)
        if (R && Return + 1 == R) return true;
    return false;
}

// A crash in the class library with the package's code further out on the
// stack, or inside an entry that works with the package's tables, is the
// package's doing: it called the class library through a binding of its
// own, or handed it a table of its own. The stack is read word by word from
// the faulting frame outward, since the package's code may have left no
// frame that the unwinder can follow (a tail call).
void FromPackage(std::uintptr_t Stack, int Becomes = okClassLibraryForPackage, bool Tables = true) {
    static char Name[200];
    if (Tables && Inside(OnBehalf, std::size(OnBehalf), Faulting)) {
        Shared->Kind = Becomes;
        return;
    }
    std::uintptr_t Low = 0, High = 0;
    if (!MappingOf(Stack, Name, sizeof Name)) return;
    // The end of the mapping that holds the stack.
    {
        static char Buffer[1 << 17];
        if (!ReadMappings(Buffer, sizeof Buffer)) Buffer[0] = 0;
        for (char* Line = Buffer; *Line;) {
            char* Dash = nullptr;
            Low = std::strtoull(Line, &Dash, 16);
            High = std::strtoull(Dash + 1, nullptr, 16);
            if (Stack >= Low && Stack < High) break;
            char* End = std::strchr(Line, '\n');
            if (!End) break;
            Line = End + 1;
        }
    }
    const std::uintptr_t End = std::min<std::uintptr_t>(High, Stack + (256 << 10));
    for (std::uintptr_t At = Stack & ~std::uintptr_t{7}; At + 8 <= End; At += 8) {
        std::uintptr_t Word;
        std::memcpy(&Word, reinterpret_cast<const void*>(At), sizeof Word);
        if ((Tables && Inside(OnBehalf, std::size(OnBehalf), Word - 1)) || CallsPackage(Word - 1) ||
            (Word > 4096 && MappingOf(Word - 1, Name, sizeof Name) && KindOfMapping(Name) == okPackage &&
             std::strstr(Name, "+0x") && PackageCode(Word - 1))) {
            Shared->Kind = Becomes;
            return;
        }
    }
}

// Whether the faulting function was called through a pointer by one of the
// class library's entries that call the package's entries: reached so, it is
// where the package's entry went on to (a tail call through its bindings).
bool CalledThroughPointer() {
    void* Frames[8];
    const int Count = backtrace(Frames, 8);
    // The handler's own two frames, the signal's, then the faulting one's caller.
    for (int I = 0; I < Count; ++I) {
        const auto Return = reinterpret_cast<std::uintptr_t>(Frames[I]);
        if (!Inside(CallsIntoPackage, std::size(CallsIntoPackage), Return - 1)) continue;
        const auto* Code = reinterpret_cast<const unsigned char*>(Return);
        // call *%reg, call *%r8..%r15, call *disp8(%reg), call *disp32(%rip)
        return (Code[-2] == 0xFF && (Code[-1] & 0xF8) == 0xD0) ||
               (Code[-3] == 0x41 && Code[-2] == 0xFF && (Code[-1] & 0xF8) == 0xD0) ||
               (Code[-3] == 0xFF && (Code[-2] & 0xF8) == 0x50) || (Code[-6] == 0xFF && Code[-5] == 0x15);
    }
    return false;
}

// Sorts a crash or a hang by the innermost frame that lies in the loader,
// the class library or the package; frames of the C and C++ libraries are
// passed over, since those are called by one of the three.
void OnSignal(int Signal, siginfo_t*, void* Context) {
    static volatile sig_atomic_t Entered = 0;
    if (Entered) _exit(120);
    Entered = 1;
    const auto* U = static_cast<const ucontext_t*>(Context);
    const auto Pc = static_cast<std::uintptr_t>(U->uc_mcontext.gregs[REG_RIP]);
    Faulting = Pc;
    Shared->Signal = Signal;
    Shared->Kind = okElsewhere;
    int Kind = okElsewhere;
    std::uintptr_t Called = 0;  // the return address of a jump to where nothing is mapped
    const bool Mapped = MappingOf(Pc, Shared->Where, sizeof Shared->Where);
    if (Mapped && PackageCode(Pc)) {
        Kind = KindOfMapping(Shared->Where);
    } else {
        // A call to an address where no code is (nothing mapped, or a
        // module's data): the caller is the return address on top of the
        // stack.
        if (Mapped) {
            const std::size_t Used = std::strlen(Shared->Where);
            std::snprintf(Shared->Where + Used, sizeof Shared->Where - Used, ", not code");
        } else {
            std::snprintf(Shared->Where, sizeof Shared->Where, "unmapped 0x%lx", Pc);
        }
        const auto Top = static_cast<std::uintptr_t>(U->uc_mcontext.gregs[REG_RSP]);
        char Name[200];
        std::uintptr_t Return = 0;
        if (MappingOf(Top, Name, sizeof Name)) std::memcpy(&Return, reinterpret_cast<const void*>(Top), sizeof Return);
        if (Return && MappingOf(Return - 1, Name, sizeof Name) && KindOfMapping(Name) != okElsewhere) {
            Kind = CallsPackage(Return - 1) ? okPackage : KindOfMapping(Name);
            Called = Return;
            const std::size_t Used = std::strlen(Shared->Where);
            std::snprintf(Shared->Where + Used, sizeof Shared->Where - Used, " called from %s", Name);
        } else if (Mapped) {
            // No call led there (a jump, a return to a damaged address): the
            // data's own module is the one to blame.
            Kind = KindOfMapping(Shared->Where);
        }
    }
    if (Kind != okElsewhere) {
        Shared->Kind = Kind;
        if (Kind == okClassLibrary && Called && Inside(CallsIntoPackage, std::size(CallsIntoPackage), Called - 1))
            Shared->Kind = okClassLibraryForPackage;
        else if (Kind == okClassLibrary)
            FromPackage(static_cast<std::uintptr_t>(U->uc_mcontext.gregs[REG_RSP]));
        // The loader's functions that the package's code calls (such as
        // __tls_get_addr), called with what the package's code passed.
        else if (Kind == okLoader)
            FromPackage(static_cast<std::uintptr_t>(U->uc_mcontext.gregs[REG_RSP]), okPackage, false);
        if (Shared->Kind == okClassLibrary && CalledThroughPointer()) Shared->Kind = okClassLibraryForPackage;
        _exit(100 + Signal);
    }
    // Outward from the handler: the frames after the signal's own.
    void* Frames[64];
    const int Count = backtrace(Frames, 64);
    char Name[200];
    for (int I = 0; I < Count; ++I) {
        const auto Address = reinterpret_cast<std::uintptr_t>(Frames[I]);
        if (Address == Pc || !MappingOf(Address - 1, Name, sizeof Name)) continue;
        Kind = KindOfMapping(Name);
        if (Kind == okLoader && CallsPackage(Address - 1)) Kind = okPackage;
        if (Kind != okElsewhere) {
            Shared->Kind = Kind;
            if (Kind == okClassLibrary) FromPackage(static_cast<std::uintptr_t>(U->uc_mcontext.gregs[REG_RSP]));
            if (Shared->Kind == okClassLibrary && CalledThroughPointer()) Shared->Kind = okClassLibraryForPackage;
            std::snprintf(Shared->Where + std::strlen(Shared->Where), sizeof Shared->Where - std::strlen(Shared->Where),
                          " from %s", Name);
            break;
        }
    }
    // A jump to where no module's code is, from the package's code.
    if (Shared->Kind == okElsewhere) FromPackage(static_cast<std::uintptr_t>(U->uc_mcontext.gregs[REG_RSP]), okPackage);
    _exit(100 + Signal);
}

}  // namespace

void PrepareCrashSorting(const std::string& Probe) {
    FindEntriesOnBehalf();
    FindLoaderCalls(Probe);
}

void SortCrashes(TReport& Report, const std::string& MutantPath) {
    Shared = &Report;
    std::snprintf(MutantPathCopy, sizeof MutantPathCopy, "%s", MutantPath.c_str());
    static char AlternateStack[1 << 16];
    stack_t Stack{};
    Stack.ss_sp = AlternateStack;
    Stack.ss_size = sizeof AlternateStack;
    sigaltstack(&Stack, nullptr);
    struct sigaction Action {};
    Action.sa_sigaction = OnSignal;
    Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (const int Signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGALRM, SIGSYS})
        sigaction(Signal, &Action, nullptr);
}

}  // namespace LoadFuzz
