#include "Modules.hpp"

#include <climits>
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

constexpr System::HINST FirstHandle = 0x100;

struct TRegistry {
    std::unordered_map<System::HINST, std::unique_ptr<TModuleRecord>> ByHandle;
    std::unordered_map<const void*, TModuleRecord*> ByImage;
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

}  // namespace Vcl

namespace System {

// Called from start-up code, where nothing may be thrown: a module that cannot
// be entered keeps the handle 0, and LoadPackage refuses it.
void RegisterModule(TLibModule* Module) {
    using namespace Vcl;
    if (!Module || Module->Instance) return;
    TRegistry& R = Registry();
    if (R.NextHandle == INT_MAX) return;
    try {
        auto Record = std::make_unique<TModuleRecord>();
        Record->Module = Module;
        Record->Image = Platform::ImageOf(Module);
        Record->FileName = Platform::ImageFileName(Record->Image);
        Record->AnsiFileName = Utf8ToCp1251(Record->FileName);
        Record->Exports.Build(Module->ExportsBegin, Module->ExportsEnd);
        if (Module->ResourcesBegin && Module->ResourcesEnd > Module->ResourcesBegin)
            ReadResourceDirectory(Module->ResourcesBegin,
                                  static_cast<std::size_t>(Module->ResourcesEnd - Module->ResourcesBegin),
                                  Record->Resources, Record->ResourceProblem);
        else if (Record->Image)
            for (Platform::TImageResource& Kept : Platform::LoaderResources(Record->Image))
                Record->Resources.push_back({Kept.Type, std::move(Kept.Name), Kept.Data, Kept.Size});
        Record->Handle = R.NextHandle;
        TModuleRecord* Entered = Record.get();
        R.ByHandle.emplace(Entered->Handle, std::move(Record));
        if (Entered->Image) R.ByImage[Entered->Image] = Entered;
        ++R.NextHandle;
        Module->Instance = Module->CodeInstance = Module->DataInstance = Module->ResInstance = Entered->Handle;
        Module->Next = LibModuleList;
        LibModuleList = Module;
    } catch (...) {
        Module->Instance = 0;
    }
}

void UnregisterModule(TLibModule* Module) {
    using namespace Vcl;
    if (!Module) return;
    for (TLibModule** Link = &LibModuleList; *Link; Link = &(*Link)->Next) {
        if (*Link == Module) {
            *Link = Module->Next;
            break;
        }
    }
    Module->Next = nullptr;
    TRegistry& R = Registry();
    const auto Found = R.ByHandle.find(Module->Instance);
    if (Found != R.ByHandle.end() && Found->second->Module == Module) {
        if (R.Recent == Found->second.get()) R.Recent = nullptr;
        const auto Image = R.ByImage.find(Found->second->Image);
        if (Image != R.ByImage.end() && Image->second == Found->second.get()) R.ByImage.erase(Image);
        R.ByHandle.erase(Found);
    }
    Module->Instance = Module->CodeInstance = Module->DataInstance = Module->ResInstance = 0;
}

}  // namespace System
