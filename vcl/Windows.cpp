#include "Windows.hpp"

#include <algorithm>

#include "Modules.hpp"
#include "platform/DynamicLoader.hpp"
#include "platform/Runtime.hpp"

namespace System {
const unsigned long MainThreadID = Vcl::Platform::MainThreadId();
}

namespace Windows {

// Answered from the index of every module's names: a module that lacks the
// name costs no more than one that has it.
void* GetProcAddress(HMODULE Module, LPCSTR ProcName) { return const_cast<void*>(Vcl::FindExport(Module, ProcName)); }

DWORD GetModuleFileNameA(HMODULE Module, LPSTR Filename, DWORD Size) {
    const Vcl::TModuleRecord* Record = Vcl::FindModuleRecord(Module);
    // A zero Size has to leave here, because Size - 1 below would wrap around to a huge count.
    if (!Filename || Size == 0) return 0;
    if (!Record) {
        Filename[0] = '\0';
        return 0;
    }
    // One byte is kept for the terminator: a 10-byte name with Size 8 stores 7 bytes and returns
    // 7.
    const std::size_t Stored = std::min<std::size_t>(Record->AnsiFileName.size(), Size - 1);
    std::copy_n(Record->AnsiFileName.data(), Stored, Filename);
    Filename[Stored] = '\0';
    return static_cast<DWORD>(Stored);
}

HMODULE FindModuleOf(const void* Address) {
    const Vcl::TModuleRecord* Record = Vcl::FindModuleRecordOfImage(Vcl::Platform::ImageOf(Address));
    return Record ? Record->Handle : 0;
}

// The main thread, which asks most, is known without a system call.
DWORD GetCurrentThreadId() {
    return Vcl::Platform::OnMainThread() ? Vcl::Platform::MainThreadId() : Vcl::Platform::CurrentThreadId();
}

HRSRC FindResourceA(HMODULE Module, LPCSTR Name, int Type) {
    const Vcl::TModuleRecord* Record = Vcl::FindModuleRecord(Module);
    if (!Record || !Name) return nullptr;
    return Vcl::FindResourceEntry(Record->Resources, Type, Name);
}

HGLOBAL LoadResource(HMODULE Module, HRSRC ResInfo) { return ResInfo ? ResInfo->Data : nullptr; }

const void* LockResource(HGLOBAL ResData) { return ResData; }

DWORD SizeofResource(HMODULE Module, HRSRC ResInfo) { return ResInfo ? ResInfo->Size : 0; }

}  // namespace Windows
