#include "Modules.hpp"

#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

#include "text/Cp1251.hpp"
#include "Sysutils.hpp"
#include "Windows.hpp"
#include "platform/DynamicLoader.hpp"

namespace System {
TLibModule* LibModuleList = nullptr;
}

namespace Vcl {

namespace {

// FNV-1a: one pass, no length needed in advance.
inline std::uint32_t HashName(const char* Name, std::size_t& Length) noexcept {
    std::uint32_t Hash = 2166136261u;
    const char* P = Name;
    for (; *P; ++P) Hash = (Hash ^ static_cast<unsigned char>(*P)) * 16777619u;
    Length = static_cast<std::size_t>(P - Name);
    return Hash;
}

// The entries of the module list. They are never freed, only used again: a
// walk that stands on an entry while its module leaves the list still has
// memory under it, and its Next as it was.
class TEntryPool {
public:
    System::TLibModule* Take() {
        Free.reserve(Entries.size() + 1);  // so that Give never allocates
        if (!Free.empty()) {
            System::TLibModule* Entry = Free.back();
            Free.pop_back();
            return Entry;
        }
        return &Entries.emplace_back();
    }
    void Give(System::TLibModule* Entry) noexcept { Free.push_back(Entry); }

private:
    std::deque<System::TLibModule> Entries;
    std::vector<System::TLibModule*> Free;
};

constexpr System::HINST FirstHandle = 0x100;

struct TRegistry {
    std::unordered_map<System::HINST, std::unique_ptr<TModuleRecord>> ByHandle;
    std::unordered_map<const void*, TModuleRecord*> ByImage;
    TEntryPool Entries;
    // Handles start above 32 and are never given twice.
    System::HINST NextHandle = FirstHandle;
    // The record asked for last: lookups come in runs for one module.
    mutable TModuleRecord* Recent = nullptr;
};

// Never destroyed: modules unregister from their clean-up code, which may run
// after this package's own static objects would have gone.
TRegistry& Registry() {
    static TRegistry* Instance = new TRegistry;
    return *Instance;
}

// Takes the record out of the list and the indexes and destroys it. Reads
// nothing of the module's own memory, which may be gone.
void Forget(TRegistry& R, TModuleRecord& Record) noexcept {
    System::TLibModule* const Entry = Record.Entry;
    for (System::TLibModule** Link = &System::LibModuleList; *Link; Link = &(*Link)->Next) {
        if (*Link == Entry) {
            *Link = Entry->Next;
            break;
        }
    }
    if (R.Recent == &Record) R.Recent = nullptr;
    const auto Image = R.ByImage.find(Record.Image);
    if (Image != R.ByImage.end() && Image->second == &Record) R.ByImage.erase(Image);
    R.ByHandle.erase(Record.Handle);
    if (Entry) R.Entries.Give(Entry);
}

}  // namespace

void TExportIndex::Build(const System::TPackageExport* Begin, const System::TPackageExport* End) {
    Entries.clear();
    Slots.clear();
    for (auto* E = Begin; E && E < End; ++E)
        if (E->Name) Entries.push_back(E);
    std::size_t Size = 8;
    while (Size < Entries.size() * 2) Size *= 2;
    Slots.assign(Size, TSlot{0, 0});
    for (std::size_t I = 0; I < Entries.size(); ++I) {
        std::size_t Length = 0;
        const std::uint32_t Hash = HashName(Entries[I]->Name, Length);
        // The first entry of a name wins; a later one of the same name is ignored.
        if (Find(Entries[I]->Name)) continue;
        std::size_t S = Hash & (Size - 1);
        while (Slots[S].Entry) S = (S + 1) & (Size - 1);
        Slots[S] = TSlot{Hash, static_cast<std::uint32_t>(I + 1)};
    }
}

const void* TExportIndex::Find(const char* Name) const noexcept {
    if (!Name || Slots.empty()) return nullptr;
    std::size_t Length = 0;
    const std::uint32_t Hash = HashName(Name, Length);
    const std::size_t Mask = Slots.size() - 1;
    for (std::size_t S = Hash & Mask;; S = (S + 1) & Mask) {
        const TSlot& Slot = Slots[S];
        if (!Slot.Entry) return nullptr;
        if (Slot.Hash == Hash) {
            const System::TPackageExport* E = Entries[Slot.Entry - 1];
            if (std::strcmp(E->Name, Name) == 0) return E->Address;
        }
    }
}

TModuleRecord* FindModuleRecord(System::HINST Handle) noexcept {
    TRegistry& R = Registry();
    if (R.Recent && R.Recent->Handle == Handle) return R.Recent;
    const auto Found = R.ByHandle.find(Handle);
    if (Found == R.ByHandle.end()) return nullptr;
    R.Recent = Found->second.get();
    return R.Recent;
}

bool HandleWasGiven(System::HINST Handle) noexcept { return Handle >= FirstHandle && Handle < Registry().NextHandle; }

TModuleRecord* FindModuleRecordOfImage(const void* Image) noexcept {
    if (!Image) return nullptr;
    TRegistry& R = Registry();
    const auto Found = R.ByImage.find(Image);
    return Found == R.ByImage.end() ? nullptr : Found->second;
}

void ForgetUnmappedModules() noexcept {
    TRegistry& R = Registry();
    for (auto At = R.ByHandle.begin(); At != R.ByHandle.end();) {
        TModuleRecord& Record = *At->second;
        ++At;  // Forget erases this record only
        // Asked by address alone: the module's memory is not read.
        if (Record.Image && Platform::ImageOf(Record.Module) != Record.Image) Forget(R, Record);
    }
}

}  // namespace Vcl

namespace System {

// Called from start-up code, where nothing may be thrown: a module that cannot
// be entered keeps the handle 0, and LoadPackage refuses it.
void RegisterModule(TLibModule* Module) {
    using namespace Vcl;
    if (!Module || Module->Instance) return;
    TRegistry& R = Registry();
    if (R.NextHandle == INT_MAX) return;
    const HINST Handle = R.NextHandle;
    TModuleRecord* Entered = nullptr;
    TLibModule* Entry = nullptr;
    try {
        auto Record = std::make_unique<TModuleRecord>();
        Record->Module = Module;
        Record->Image = Platform::ImageOf(Module);
        Record->FileName = Platform::ImageFileName(Record->Image);
        Record->AnsiFileName = Utf8ToCp1251(Record->FileName);
        if (Module->ResourcesBegin && Module->ResourcesEnd > Module->ResourcesBegin)
            ReadResourceDirectory(Module->ResourcesBegin,
                                  static_cast<std::size_t>(Module->ResourcesEnd - Module->ResourcesBegin),
                                  Record->Resources, Record->ResourceProblem);
        else if (Record->Image)
            for (Platform::TImageResource& Kept : Platform::LoaderResources(Record->Image))
                Record->Resources.push_back({Kept.Type, std::move(Kept.Name), Kept.Data, Kept.Size});
        Record->Exports.Build(Module->ExportsBegin, Module->ExportsEnd);
        Record->Handle = Handle;
        Entry = Record->Entry = R.Entries.Take();
        TModuleRecord* const Made = Record.get();
        R.ByHandle.emplace(Handle, std::move(Record));
        Entered = Made;
        if (Entered->Image) R.ByImage.insert_or_assign(Entered->Image, Entered);
    } catch (...) {
        // Forget gives the entry back with the record.
        if (Entered)
            Forget(R, *Entered);
        else if (Entry)
            R.Entries.Give(Entry);
        Module->Instance = 0;
        return;
    }
    ++R.NextHandle;
    *Entry = *Module;
    Entry->Instance = Entry->CodeInstance = Entry->DataInstance = Entry->ResInstance = Handle;
    Entry->Next = LibModuleList;
    LibModuleList = Entry;
    Module->Instance = Module->CodeInstance = Module->DataInstance = Module->ResInstance = Handle;
}

// Module is what the module registered, or its entry of the list.
void UnregisterModule(TLibModule* Module) {
    using namespace Vcl;
    if (!Module) return;
    TRegistry& R = Registry();
    const auto Found = R.ByHandle.find(Module->Instance);
    if (Found != R.ByHandle.end() && (Found->second->Module == Module || Found->second->Entry == Module))
        Forget(R, *Found->second);
    Module->Instance = Module->CodeInstance = Module->DataInstance = Module->ResInstance = 0;
}

}  // namespace System
