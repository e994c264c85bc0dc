// A package that keeps a thread-local counter in the static block of
// thread-local storage (initial-exec), at an offset that the loader
// relocates, and that also asks for its block by number at run time, as the
// C library does: it imports __tls_get_addr without any relocation giving it
// a module's number. "@Answer$qqrv" gives 42 when both ways reach the same
// storage.
#include <link.h>
#include <vcl.h>

#include <cstdint>

extern "C" void* __tls_get_addr(void* Index);

namespace {

__thread int Counter __attribute__((tls_model("initial-exec"))) = 41;

struct TFound {
    std::size_t Module = 0, Size = 0;
};

// The number that the loader gave this module's storage, and its size.
TFound OwnStorage() {
    TFound Found;
    dl_iterate_phdr(
        [](dl_phdr_info* Info, std::size_t, void* Into) {
            for (int I = 0; I < Info->dlpi_phnum; ++I) {
                const ElfW(Phdr)& Segment = Info->dlpi_phdr[I];
                const auto Here = reinterpret_cast<std::uintptr_t>(&OwnStorage);
                if (Segment.p_type == PT_LOAD && Here >= Info->dlpi_addr + Segment.p_vaddr &&
                    Here < Info->dlpi_addr + Segment.p_vaddr + Segment.p_memsz) {
                    for (int J = 0; J < Info->dlpi_phnum; ++J)
                        if (Info->dlpi_phdr[J].p_type == PT_TLS)
                            static_cast<TFound*>(Into)->Size = Info->dlpi_phdr[J].p_memsz;
                    static_cast<TFound*>(Into)->Module = Info->dlpi_tls_modid;
                    return 1;
                }
            }
            return 0;
        },
        &Found);
    return Found;
}

int Answer() {
    const TFound Storage = OwnStorage();
    std::size_t Index[2] = {Storage.Module, 0};
    const auto* Block = static_cast<const char*>(__tls_get_addr(Index));
    const auto* Own = reinterpret_cast<const char*>(&Counter);
    return Storage.Module && Own >= Block && Own < Block + Storage.Size ? ++Counter : 0;
}

}  // namespace

PACKAGE_SYSTEM_UNITS
COUNTER_ONLY_UNIT(Fixture)

namespace {
const PackageUnitEntry UnitRows[] = {PACKAGE_SYSTEM_ROWS, UNIT_ENTRIES(Fixture)};
}

int WINAPI DllEntryPoint(HINSTANCE, DWORD, LPVOID) { return 1; }

PACKAGE_UNIT_TABLE(UnitRows);
PACKAGE_EXPORT("@Answer$qqrv", Answer);
