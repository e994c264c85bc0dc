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
// The parent is a fork server: it starts the class library once and forks a
// child per mutant, which it writes to a directory on tmpfs.
//
//   LoadFuzzer [--first N] [--count N | --seconds S] [--timeout S] [--save DIR] [--strict] TARGET...
//   LoadFuzzer --replay TARGET FILE...
//
// TARGET is FILE:PROCEDURE[:FORM]: a package to damage, the exported name of
// a procedure to call once it is loaded, and the form that the procedure shows
// modally, which is closed as soon as it shows. Mutants go round the targets.
// --first N starts the random choices of the mutations from N (1): the same N
// makes the same mutants. A child that runs longer than --timeout (10 s) has hung. Crashing and
// hanging mutants are saved in DIR for reproduction. --strict: exit 1 when
// any mutant crashed, hung or ended in the dynamic loader, in the class
// library on its own, or elsewhere (what the package's own code does is what
// no check of its file can vouch for). --probe names the library that shows
// where the loader calls initializers (LoaderProbe.so beside the program).
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <vcl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "text/Cp1251.hpp"
#include "Fbpl1.h"
#include "UiScript.hpp"

namespace {

// The first package is bound at load time, as in the host: the second one
// needs it.
const PackageUnitEntry UnitRows[] = {CLASS_LIBRARY_UNITS, UNIT_ENTRIES(Fbpl1)};

using TBytes = std::vector<unsigned char>;

TBytes ReadBytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw std::runtime_error("cannot read " + Path);
    return TBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& Path, const TBytes& Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!Out) throw std::runtime_error("cannot write " + Path);
}

template <typename T>
T Get(const TBytes& File, std::size_t At) {
    if (At > File.size() || sizeof(T) > File.size() - At) throw std::runtime_error("the good package is damaged");
    T Value;
    std::memcpy(&Value, File.data() + At, sizeof Value);
    return Value;
}

// --- Where the loader reads, in the good file ------------------------------

// A field of a table: where it lies in the file and how wide it is.
struct TField {
    std::size_t At;
    unsigned Size;
};

struct TTable {
    std::string Name;
    std::size_t At = 0, Size = 0;
    std::vector<TField> Fields;
};

void AddRecords(TTable& Table, std::size_t Count, std::size_t RecordSize,
                std::initializer_list<std::pair<unsigned, unsigned>> Layout) {
    for (std::size_t I = 0; I < Count; ++I)
        for (const auto& [Offset, Size] : Layout) Table.Fields.push_back({Table.At + I * RecordSize + Offset, Size});
}

// The tables of the good file that the loader reads, found by its section
// headers (the good file is sound; the mutants' are never trusted).
std::vector<TTable> TablesOf(const TBytes& File) {
    const auto H = Get<Elf64_Ehdr>(File, 0);
    std::vector<TTable> Tables;
    TTable Header{"ELF header", 0, sizeof(Elf64_Ehdr), {}};
    for (const auto& [Offset, Size] :
         std::initializer_list<std::pair<unsigned, unsigned>>{{offsetof(Elf64_Ehdr, e_phoff), 8},
                                                              {offsetof(Elf64_Ehdr, e_phnum), 2},
                                                              {offsetof(Elf64_Ehdr, e_phentsize), 2}})
        Header.Fields.push_back({Offset, Size});
    Tables.push_back(Header);
    TTable Segments{"program headers", H.e_phoff, std::size_t{H.e_phnum} * sizeof(Elf64_Phdr), {}};
    AddRecords(Segments, H.e_phnum, sizeof(Elf64_Phdr), {{0, 4}, {4, 4}, {8, 8}, {16, 8}, {32, 8}, {40, 8}, {48, 8}});
    Tables.push_back(Segments);

    const auto Names = Get<Elf64_Shdr>(File, H.e_shoff + std::size_t{H.e_shstrndx} * sizeof(Elf64_Shdr));
    for (std::size_t I = 1; I < H.e_shnum; ++I) {
        const auto S = Get<Elf64_Shdr>(File, H.e_shoff + I * sizeof(Elf64_Shdr));
        if (!(S.sh_flags & SHF_ALLOC) || S.sh_type == SHT_NOBITS || S.sh_size == 0) continue;
        const std::string Name(reinterpret_cast<const char*>(File.data() + Names.sh_offset + S.sh_name));
        TTable T{Name, S.sh_offset, S.sh_size, {}};
        switch (S.sh_type) {
        case SHT_DYNAMIC: AddRecords(T, S.sh_size / 16, 16, {{0, 8}, {8, 8}}); break;
        case SHT_RELA: AddRecords(T, S.sh_size / 24, 24, {{0, 8}, {8, 4}, {12, 4}, {16, 8}}); break;
        case SHT_DYNSYM: AddRecords(T, S.sh_size / 24, 24, {{0, 4}, {4, 1}, {5, 1}, {6, 2}, {8, 8}, {16, 8}}); break;
        case SHT_STRTAB: break;  // byte flips only
        case SHT_GNU_HASH: {
            const std::uint32_t Words = Get<std::uint32_t>(File, S.sh_offset + 8);
            AddRecords(T, 4, 4, {{0, 4}});
            for (std::uint32_t W = 0; W < Words; ++W) T.Fields.push_back({S.sh_offset + 16 + 8 * W, 8});
            for (std::size_t At = S.sh_offset + 16 + 8 * std::size_t{Words}; At + 4 <= S.sh_offset + S.sh_size; At += 4)
                T.Fields.push_back({At, 4});
            break;
        }
        case SHT_HASH: AddRecords(T, S.sh_size / 4, 4, {{0, 4}}); break;
        case SHT_GNU_versym: AddRecords(T, S.sh_size / 2, 2, {{0, 2}}); break;
        case SHT_GNU_verneed:
            for (std::size_t At = S.sh_offset;;) {
                const auto Need = Get<Elf64_Verneed>(File, At);
                for (const auto& [Offset, Size] :
                     std::initializer_list<std::pair<unsigned, unsigned>>{{0, 2}, {2, 2}, {4, 4}, {8, 4}, {12, 4}})
                    T.Fields.push_back({At + Offset, Size});
                for (std::size_t Aux = At + Need.vn_aux;;) {
                    const auto A = Get<Elf64_Vernaux>(File, Aux);
                    for (const auto& [Offset, Size] :
                         std::initializer_list<std::pair<unsigned, unsigned>>{{0, 4}, {4, 2}, {6, 2}, {8, 4}, {12, 4}})
                        T.Fields.push_back({Aux + Offset, Size});
                    if (!A.vna_next) break;
                    Aux += A.vna_next;
                }
                if (!Need.vn_next) break;
                At += Need.vn_next;
            }
            break;
        case SHT_GNU_verdef:
            for (std::size_t At = S.sh_offset;;) {
                const auto Def = Get<Elf64_Verdef>(File, At);
                for (const auto& [Offset, Size] : std::initializer_list<std::pair<unsigned, unsigned>>{
                         {0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 4}, {12, 4}, {16, 4}})
                    T.Fields.push_back({At + Offset, Size});
                for (std::size_t Aux = At + Def.vd_aux, N = 0; N < Def.vd_cnt; ++N) {
                    const auto A = Get<Elf64_Verdaux>(File, Aux);
                    T.Fields.push_back({Aux, 4});
                    T.Fields.push_back({Aux + 4, 4});
                    if (!A.vda_next) break;
                    Aux += A.vda_next;
                }
                if (!Def.vd_next) break;
                At += Def.vd_next;
            }
            break;
        case SHT_INIT_ARRAY:
        case SHT_FINI_ARRAY:
        case SHT_PREINIT_ARRAY: AddRecords(T, S.sh_size / 8, 8, {{0, 8}}); break;
        case SHT_NOTE: AddRecords(T, S.sh_size / 4, 4, {{0, 4}}); break;
        default: continue;  // code, data and the rest: not read by the loader
        }
        Tables.push_back(std::move(T));
    }
    return Tables;
}

// --- Mutations ---------------------------------------------------------------

class TMutator {
public:
    TMutator(const TBytes& Good, std::uint64_t First) : Good(Good), Tables(TablesOf(Good)), Random(First) {
        const auto H = Get<Elf64_Ehdr>(Good, 0);
        for (std::size_t I = 0; I < H.e_phnum; ++I) {
            const auto P = Get<Elf64_Phdr>(Good, H.e_phoff + I * sizeof(Elf64_Phdr));
            for (const std::uint64_t V :
                 {P.p_offset, P.p_vaddr, P.p_filesz, P.p_memsz, P.p_vaddr + P.p_memsz, P.p_offset + P.p_filesz})
                Values.push_back(V);
        }
        for (const TTable& T : Tables)
            if (T.Name == ".dynamic")
                for (std::size_t At = T.At + 8; At + 8 <= T.At + T.Size; At += 16)
                    Values.push_back(Get<std::uint64_t>(Good, At));
        Values.push_back(Good.size());
    }

    TBytes Next(std::string& What) {
        TBytes Copy = Good;
        What.clear();
        do {
            const int Count = Pick(4) == 0 ? 2 + static_cast<int>(Pick(3)) : 1;
            for (int I = 0; I < Count; ++I) Mutate(Copy, What);
        } while (Copy == Good);
        return Copy;
    }

private:
    std::uint64_t Pick(std::uint64_t Below) {
        return std::uniform_int_distribution<std::uint64_t>(0, Below - 1)(Random);
    }

    void Mutate(TBytes& Copy, std::string& What) {
        const TTable& T = Tables[Pick(Tables.size())];
        if (!What.empty()) What += ", ";
        if (T.Fields.empty() || Pick(4) == 0) {
            // One to four bytes changed anywhere in the table.
            const int Bytes = 1 + static_cast<int>(Pick(4));
            for (int I = 0; I < Bytes; ++I) Copy[T.At + Pick(T.Size)] = static_cast<unsigned char>(Pick(256));
            What += T.Name + " bytes";
            return;
        }
        const TField F = T.Fields[Pick(T.Fields.size())];
        std::uint64_t Old = 0;
        std::memcpy(&Old, Copy.data() + F.At, F.Size);
        std::uint64_t New = Old;
        static const std::uint64_t Deltas[] = {1, 2, 4, 8, 16, 24, 0x40, 0x100, 0x1000, 0x10000};
        switch (Pick(10)) {
        case 0: New = 0; break;
        case 1: New = 1; break;
        case 2: New = ~std::uint64_t{0}; break;
        case 3: New = Old + Deltas[Pick(std::size(Deltas))]; break;
        case 4: New = Old - Deltas[Pick(std::size(Deltas))]; break;
        case 5: New = Old ^ (std::uint64_t{1} << Pick(F.Size * 8)); break;
        case 6: New = Random(); break;
        case 7: New = Pick(64); break;
        case 8: New = Values[Pick(Values.size())] + Pick(3) * 8 - 8; break;
        case 9: {  // the same field of another record of the table
            const TField Other = T.Fields[Pick(T.Fields.size())];
            if (Other.Size == F.Size) std::memcpy(&New, Good.data() + Other.At, F.Size);
            break;
        }
        }
        std::memcpy(Copy.data() + F.At, &New, F.Size);
        char Text[96];
        std::snprintf(Text, sizeof Text, " +0x%zx = 0x%llx", F.At - T.At, static_cast<unsigned long long>(New));
        What += T.Name + Text;
    }

    const TBytes& Good;
    std::vector<TTable> Tables;
    std::vector<std::uint64_t> Values;  // addresses and sizes that the file holds
    std::mt19937_64 Random;
};

// --- The child: one load -------------------------------------------------------

enum TKind { okRefused, okLoaded, okLoader, okClassLibrary, okClassLibraryForPackage, okPackage, okElsewhere, okKinds };
const char* const KindNames[] = {"refused with a message",
                                 "loaded, called and unloaded",
                                 "in the dynamic loader",
                                 "in the class library",
                                 "in the class library, for the package's code",
                                 "in the package's own code",
                                 "elsewhere"};

// What a child leaves for the parent, in memory that both share.
struct TReport {
    int Kind;
    int Signal;  // 0, or the signal that ended the child (SIGALRM: it hung)
    char Message[400];
    char Where[200];
};

TReport* Shared = nullptr;
std::string MutantPath;       // of the file being loaded
std::uintptr_t Faulting = 0;  // the faulting instruction's address
char MutantPathCopy[4096];    // the same, for the signal handler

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

std::string Utf8(const AnsiString& Text) { return Vcl::Cp1251ToUtf8(std::string_view(Text.c_str(), Text.Length())); }

void SetMessage(const std::string& Text) { std::snprintf(Shared->Message, sizeof Shared->Message, "%s", Text.c_str()); }

struct TTarget {
    std::string File, Procedure, Form;
};

[[noreturn]] void LoadInChild(const TTarget& Target, int Seconds) {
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
    alarm(static_cast<unsigned>(Seconds));
    try {
        const HINST Handle = LoadPackage(AnsiString(Vcl::Utf8ToCp1251(MutantPath).c_str()));
        if (auto* Procedure = reinterpret_cast<void (*)()>(GetProcAddress(Handle, Target.Procedure.c_str()))) {
            if (Target.Form.empty()) {
                Procedure();
            } else {
                Vcl::Testing::TUiScript Script(Seconds * 1000);
                Script.WhenModal(Target.Form.c_str(),
                                 [](Forms::TCustomForm* Form) { Form->ModalResult = Controls::mrCancel; });
                Script.Run(Procedure);
            }
            SetMessage("called " + Target.Procedure);
        } else {
            SetMessage("loaded, without " + Target.Procedure);
        }
        UnloadPackage(Handle);
        Shared->Kind = okLoaded;
    } catch (const Exception& E) {
        Shared->Kind = okRefused;
        SetMessage(Utf8(E.Message));
    } catch (...) {
        Shared->Kind = okRefused;
        SetMessage("a failure that is no Exception");
    }
    _exit(0);
}

// --- The parent ------------------------------------------------------------------

struct TTally {
    long Count[okKinds] = {};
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
        LoadInChild(Target, Seconds);
    }
    // A child that does not end well after its own alarm is killed.
    const int Watch = static_cast<int>(syscall(SYS_pidfd_open, Child, 0));
    pollfd Wait{Watch, POLLIN, 0};
    if (Watch < 0 || poll(&Wait, 1, (Seconds + 5) * 1000) == 0) kill(Child, SIGKILL);
    if (Watch >= 0) close(Watch);
    int Status = 0;
    waitpid(Child, &Status, 0);

    TOutcome Result{okElsewhere, ""};
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0 && Shared->Kind >= 0) {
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
        Result.Text =
            std::string(Result.Hung ? "hung" : strsignal(Shared->Signal)) + " at " + Reason(Shared->Where, MutantPath);
        return Result;
    }
    Result.Text = WIFSIGNALED(Status) ? std::string("killed by ") + strsignal(WTERMSIG(Status))
                                      : "exit " + std::to_string(WEXITSTATUS(Status)) + ": " + Errors.substr(0, 200);
    Result.Hung = WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
    return Result;
}

void Count(TTally& Tally, const TOutcome& Outcome) {
    ++Tally.Count[Outcome.Kind];
    Tally.Hung += Outcome.Hung;
    Tally.LoaderExits += Outcome.LoaderExit;
    if (Outcome.Kind != okLoaded) ++Tally.Reasons[std::string(KindNames[Outcome.Kind]) + ": " + Outcome.Text];
}

void Print(const TTally& Tally, long Total, double Seconds) {
    std::printf("%ld mutants in %.1f s (%.2f ms each)\n", Total, Seconds, Total ? Seconds * 1000 / Total : 0.0);
    for (int K = 0; K < okKinds; ++K) std::printf("  %-52s %ld\n", KindNames[K], Tally.Count[K]);
    std::printf("  of which hung %ld, ended by the dynamic loader (exit 127) %ld\n", Tally.Hung, Tally.LoaderExits);
    std::vector<std::pair<long, std::string>> Sorted;
    for (const auto& [Text, N] : Tally.Reasons) Sorted.emplace_back(N, Text);
    std::sort(Sorted.rbegin(), Sorted.rend());
    std::printf("Outcomes other than a load:\n");
    for (const auto& [N, Text] : Sorted) std::printf("  %8ld  %s\n", N, Text.c_str());
}

bool Bad(int Kind) { return Kind == okLoader || Kind == okClassLibrary || Kind == okElsewhere; }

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
        else if (A == "--replay")
            Replay = true;
        else if (Replay && !Targets.empty())
            Replays.push_back(A);
        else
            Targets.push_back(ParseTarget(A));
    }
    if (Targets.empty())
        throw std::runtime_error(
            "usage: LoadFuzzer [--first N] [--count N] [--seconds S] [--save DIR] [--strict] FILE:PROCEDURE[:FORM]...");

    FindEntriesOnBehalf();
    FindLoaderCalls(Probe);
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
            std::snprintf(MutantPathCopy, sizeof MutantPathCopy, "%s", MutantPath.c_str());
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
            std::snprintf(MutantPathCopy, sizeof MutantPathCopy, "%s", MutantPath.c_str());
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
    } catch (const std::exception& E) {
        std::fprintf(stderr, "LoadFuzzer: %s\n", E.what());
        return 2;
    }
}
