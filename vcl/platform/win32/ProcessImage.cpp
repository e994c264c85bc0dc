// What the running process is made of, as the Windows memory manager shows it.
#include "platform/ProcessImage.hpp"

#include <windows.h>
#include <shellapi.h>

#include "WideText.hpp"

namespace Vcl::Platform {

const std::string& ExecutablePath() {
    static const std::string* const Path = new std::string(Utf8(ModuleFileName(nullptr)));
    return *Path;
}

std::string ExecutableDirectory() {
    const std::string& Path = ExecutablePath();
    return Path.substr(0, Path.find_last_of("\\/") + 1);
}

// The command line as the system keeps it, in UTF-16: main's arguments are
// in the system's code page.
std::vector<std::string> ProgramArguments(int, char**) {
    std::vector<std::string> Arguments;
    int Count = 0;
    wchar_t** Wide = CommandLineToArgvW(GetCommandLineW(), &Count);
    for (int I = 0; Wide && I < Count; ++I) Arguments.push_back(Utf8(Wide[I]));
    if (Wide) LocalFree(Wide);
    return Arguments;
}

namespace {

std::string PermissionsOf(DWORD Protect, DWORD Type) {
    std::string P = "---";
    switch (Protect & 0xFF) {
    case PAGE_READONLY: P = "r--"; break;
    case PAGE_READWRITE: case PAGE_WRITECOPY: P = "rw-"; break;
    case PAGE_EXECUTE: P = "--x"; break;
    case PAGE_EXECUTE_READ: P = "r-x"; break;
    case PAGE_EXECUTE_READWRITE: case PAGE_EXECUTE_WRITECOPY: P = "rwx"; break;
    default: break;
    }
    return P + (Type == MEM_PRIVATE ? 'p' : 's');
}

}  // namespace

std::vector<TMappedRegion> MappedRegions() {
    std::vector<TMappedRegion> Regions;
    SYSTEM_INFO System{};
    GetSystemInfo(&System);
    auto* Address = static_cast<unsigned char*>(System.lpMinimumApplicationAddress);
    MEMORY_BASIC_INFORMATION Region{};
    while (Address < System.lpMaximumApplicationAddress && VirtualQuery(Address, &Region, sizeof Region)) {
        if (Region.State == MEM_COMMIT) {
            TMappedRegion Mapped;
            Mapped.Start = reinterpret_cast<std::uintptr_t>(Region.BaseAddress);
            Mapped.End = Mapped.Start + Region.RegionSize;
            Mapped.Permissions = PermissionsOf(Region.Protect, Region.Type);
            if (Region.Type == MEM_IMAGE) {
                Mapped.Offset = Mapped.Start - reinterpret_cast<std::uintptr_t>(Region.AllocationBase);
                Mapped.Path = Utf8(ModuleFileName(static_cast<HMODULE>(Region.AllocationBase)));
            }
            Regions.push_back(std::move(Mapped));
        }
        Address = static_cast<unsigned char*>(Region.BaseAddress) + Region.RegionSize;
    }
    return Regions;
}

// The C run time's own heap, from which its malloc takes its blocks (declared
// in its malloc.h, a header of the same name as the C library's elsewhere).
extern "C" intptr_t __cdecl _get_heap_handle();

std::size_t HeapInUse() {
    // The C run time's malloc takes its blocks from this heap: the busy ones
    // are what it has handed out.
    const HANDLE Heap = reinterpret_cast<HANDLE>(_get_heap_handle());
    std::size_t Bytes = 0;
    PROCESS_HEAP_ENTRY Entry{};
    if (!HeapLock(Heap)) return 0;
    while (HeapWalk(Heap, &Entry))
        if (Entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) Bytes += Entry.cbData;
    HeapUnlock(Heap);
    return Bytes;
}

}  // namespace Vcl::Platform
