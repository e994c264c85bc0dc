#include "Modules.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "text/Cp1251.hpp"
#include "Sysutils.hpp"
#include "Windows.hpp"
#include "platform/DynamicLoader.hpp"
#include "platform/Runtime.hpp"

namespace System {
// Initialized with a constant, so it is valid before any start-up code registers a module. New
// modules go to the front.
TLibModule* LibModuleList = nullptr;
}

namespace Vcl {

struct TExporter {
    System::HINST Handle;
    const void* Address;
};

// One name and every module that exports it, by handle: oldest first.
struct TExportedName {
    std::string Text;
    std::vector<TExporter> Exporters;
};

namespace {

// The name asked last on the main thread and what it is, read by every step
// of a walk of the module list: a module outside the range of its exporters'
// handles, as every module newer than its newest exporter is, is answered
// with a comparison of the name and of the handle. Constant-initialized, so
// that reading it needs neither the registry nor a guard.
struct TLastName {
    const char* Text = nullptr;
    const TExportedName* Found = nullptr;  // null: no module exports it
    System::HINST Oldest = 1, Newest = 0;  // the handles of its oldest and newest exporters
    bool Known = false;
};
constinit TLastName LastName;

// The registered modules that have no table of names of their own.
constinit std::size_t ModulesAskingLoader = 0;

// Every name exported by a registered module. A module that lacks a name is
// answered without a look at a table of its own, and a walk of the module
// list, which asks one module after another for the same name, finds the name
// once: the name asked last on the main thread is kept with what it is.
class TExportNames {
public:
    TExportNames() { Last.reserve(LastCapacity); }

    // Enters the module's names, the first row of a name in its table for
    // it; on a failure none. The record has the newest handle.
    void Enter(TModuleRecord& Record, const System::TPackageExport* Begin, const System::TPackageExport* End) {
        LastName.Known = false;
        try {
            if (Begin && End > Begin) Record.Exports.reserve(static_cast<std::size_t>(End - Begin));
            for (auto* E = Begin; E && E < End; ++E) {
                if (!E->Name) continue;
                TExportedName& Name = Named(E->Name);
                if (!Name.Exporters.empty() && Name.Exporters.back().Handle == Record.Handle) continue;
                try {
                    Name.Exporters.push_back({Record.Handle, E->Address});
                } catch (...) {
                    Release(Name);
                    throw;
                }
                Record.Exports.push_back(&Name);  // reserved: cannot fail
            }
        } catch (...) {
            Withdraw(Record);
            throw;
        }
    }

    void Withdraw(TModuleRecord& Record) noexcept {
        LastName.Known = false;
        for (TExportedName* Name : Record.Exports) {
            auto& Exporters = Name->Exporters;
            const auto At = std::lower_bound(Exporters.begin(), Exporters.end(), Record.Handle,
                                             [](const TExporter& E, System::HINST H) { return E.Handle < H; });
            if (At != Exporters.end() && At->Handle == Record.Handle) Exporters.erase(At);
            Release(*Name);
        }
        Record.Exports.clear();
    }

    // The name looked up in the index; asked on the main thread, it becomes
    // the name asked last, with which FindExport answers the next steps.
    [[gnu::noinline]] const void* FindAnew(System::HINST Module, const char* Text) noexcept {
        if (!Text) return nullptr;
        const std::string_view Asked(Text);
        const TExportedName* Name = Lookup(Asked);
        if (Platform::OnMainThread()) {
            // Kept only where it fits: no allocation here.
            // Not while a module without a table of its own may answer.
            if (Asked.size() <= Last.capacity() && ModulesAskingLoader == 0) {
                Last.assign(Asked);
                LastName.Text = Last.c_str();
                LastName.Found = Name;
                LastName.Oldest = Name ? Name->Exporters.front().Handle : 1;
                LastName.Newest = Name ? Name->Exporters.back().Handle : 0;
                LastName.Known = true;
            } else {
                LastName.Known = false;
            }
        }
        return AddressIn(Name, Module);
    }

    static const void* AddressIn(const TExportedName* Name, System::HINST Module) noexcept {
        if (!Name) return nullptr;
        const auto& Exporters = Name->Exporters;
        if (Module > Exporters.back().Handle || Module < Exporters.front().Handle) return nullptr;
        const auto At = std::lower_bound(Exporters.begin(), Exporters.end(), Module,
                                         [](const TExporter& E, System::HINST H) { return E.Handle < H; });
        return At->Handle == Module ? At->Address : nullptr;
    }

private:
    static constexpr std::size_t LastCapacity = 256;

    // The entry of the name, made when there is none; on a failure, none made.
    TExportedName& Named(std::string_view Text) {
        const auto Found = Names.find(Text);
        if (Found != Names.end()) return *Found->second;
        auto New = std::make_unique<TExportedName>();
        New->Text.assign(Text);
        TExportedName& Made = *New;
        const std::string_view Key(Made.Text);
        Names.emplace(Key, std::move(New));
        return Made;
    }

    const TExportedName* Lookup(std::string_view Text) const noexcept {
        const auto Found = Names.find(Text);
        return Found == Names.end() ? nullptr : Found->second.get();
    }

    // A name that no module exports any more goes.
    void Release(TExportedName& Name) noexcept {
        if (!Name.Exporters.empty()) return;
        const auto Found = Names.find(std::string_view(Name.Text));
        if (Found != Names.end() && Found->second.get() == &Name) Names.erase(Found);
    }

    std::unordered_map<std::string_view, std::unique_ptr<TExportedName>> Names;  // the keys view the names' Text
    std::string Last;                                                            // the text that LastName.Text shows
};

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
    TExportNames Names;
    TEntryPool Entries;
    // Handles start above 32 and are never given twice.
    System::HINST NextHandle = FirstHandle;
    // The record asked for last on the main thread: lookups come in runs for one module.
    TModuleRecord* Recent = nullptr;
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
    R.Names.Withdraw(Record);
    if (Record.AsksLoader) --ModulesAskingLoader;
    if (R.Recent == &Record) R.Recent = nullptr;
    const auto Image = R.ByImage.find(Record.Image);
    if (Image != R.ByImage.end() && Image->second == &Record) R.ByImage.erase(Image);
    R.ByHandle.erase(Record.Handle);
    if (Entry) R.Entries.Give(Entry);
}

}  // namespace

TModuleRecord* FindModuleRecord(System::HINST Handle) noexcept {
    TRegistry& R = Registry();
    const bool Main = Platform::OnMainThread();
    if (Main && R.Recent && R.Recent->Handle == Handle) return R.Recent;
    const auto Found = R.ByHandle.find(Handle);
    if (Found == R.ByHandle.end()) return nullptr;
    if (Main) R.Recent = Found->second.get();
    return Found->second.get();
}

// Stays true after a module has gone, which lets UnloadPackage tell an unloaded module from a
// handle that never existed. With NextHandle at 0x102, 0x100 and 0x101 qualify.
bool HandleWasGiven(System::HINST Handle) noexcept { return Handle >= FirstHandle && Handle < Registry().NextHandle; }

TModuleRecord* FindModuleRecordOfImage(const void* Image) noexcept {
    if (!Image) return nullptr;
    TRegistry& R = Registry();
    const auto Found = R.ByImage.find(Image);
    return Found == R.ByImage.end() ? nullptr : Found->second;
}

namespace {
// A module without a table of names of its own is answered by the loader's
// exports of its image (where the platform's modules have such a table).
[[gnu::noinline]] const void* FromLoader(System::HINST Module, const char* Name) noexcept {
    const TModuleRecord* Record = FindModuleRecord(Module);
    return Record && Record->AsksLoader ? Platform::LoaderExport(Record->Image, Name) : nullptr;
}
}  // namespace

const void* FindExport(System::HINST Module, const char* Name) noexcept {
    if (LastName.Known && Name && Platform::OnMainThread() && std::strcmp(Name, LastName.Text) == 0) [[likely]] {
        if (Module > LastName.Newest || Module < LastName.Oldest) return nullptr;
        return TExportNames::AddressIn(LastName.Found, Module);
    }
    if (const void* Found = Registry().Names.FindAnew(Module, Name)) return Found;
    return ModulesAskingLoader == 0 ? nullptr : FromLoader(Module, Name);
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
            Record->ResourceProblem =
                ReadResourceDirectory(Module->ResourcesBegin,
                                      static_cast<std::size_t>(Module->ResourcesEnd - Module->ResourcesBegin),
                                      Record->Resources)
                    .Text();
        else if (Record->Image)
            for (Platform::TImageResource& Kept : Platform::LoaderResources(Record->Image))
                Record->Resources.push_back({Kept.Type, std::move(Kept.Name), Kept.Data, Kept.Size});
        Record->Handle = Handle;
        Entry = Record->Entry = R.Entries.Take();
        TModuleRecord* const Made = Record.get();
        R.ByHandle.emplace(Handle, std::move(Record));
        Entered = Made;
        R.Names.Enter(*Entered, Module->ExportsBegin, Module->ExportsEnd);
        if (Entered->Image) R.ByImage.insert_or_assign(Entered->Image, Entered);
        if (Entered->Image && Entered->Exports.empty()) {
            Entered->AsksLoader = true;
            ++ModulesAskingLoader;
        }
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
