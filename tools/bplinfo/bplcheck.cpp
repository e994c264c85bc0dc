// The child of "bplinfo --check": a program of the class library that loads one
// package through LoadPackage, watches its unit table run, unloads it, and
// tells on standard output, as one JSON document, what happened and what was
// left behind. It runs in a process of its own so that a package that crashes
// or hangs takes only this process with it.
//
//   bplcheck FILE [--loader-too]
//
// --loader-too: when LoadPackage refuses the file, open and close it with the
// dynamic loader alone, to show whether it would have stayed.
#include <cxxabi.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <typeinfo>

#include "text/Cp1251.hpp"
#include "Sysinit.hpp"
#include "Sysutils.hpp"
#include "Vcl50.hpp"

namespace {

using nlohmann::ordered_json;

const System::PackageUnitEntry UnitRows[] = {CLASS_LIBRARY_UNITS};

// Records every row that a unit table runs and the counters that it moves.
class TRowRecorder final : public System::TUnitTableObserver {
public:
    ordered_json Rows = ordered_json::array();

    void RowStarting(const System::PackageInfoTable& Table, int Row, bool Initializing) noexcept override {
        ++Depth;
        if (Depth != 1) return;
        void (*const Entry)() = Initializing ? Table.UnitInfo[Row].Init : Table.UnitInfo[Row].FInit;
        Dl_info Info{};
        ordered_json Json{{"row", Row + 1}, {"initialization", Initializing}};
        if (dladdr(reinterpret_cast<const void*>(Entry), &Info) && Info.dli_fname) {
            Json["module"] = Info.dli_fname;
            Json["offset"] = reinterpret_cast<std::uintptr_t>(reinterpret_cast<const void*>(Entry)) -
                             reinterpret_cast<std::uintptr_t>(Info.dli_fbase);
        }
        Json["counters"] = ordered_json::array();
        Current = std::move(Json);
    }
    void CounterMoved(const System::TUnitCounter&, int Before, int After) noexcept override {
        if (Depth == 1) Current["counters"].push_back({Before, After});
    }
    void RowEnded(const System::PackageInfoTable&, int, bool, bool Failed) noexcept override {
        if (Depth == 1) Current["failed"] = Failed;
        if (--Depth == 0) Rows.push_back(std::move(Current));
    }

private:
    int Depth = 0;  // a row's entry may run a unit table of its own
    ordered_json Current;
};

std::string Utf8(const System::AnsiString& Text) { return Vcl::Cp1251ToUtf8(std::string_view(Text.c_str(), Text.Length())); }

// The regions of the process that map the file.
int MappedRegions(const struct stat& File) {
    std::ifstream Maps("/proc/self/maps");
    int Count = 0;
    for (std::string Line; std::getline(Maps, Line);) {
        std::istringstream Fields(Line);
        std::string Range, Permissions, Offset, Device;
        unsigned long long Inode = 0;
        if (!(Fields >> Range >> Permissions >> Offset >> Device >> Inode)) continue;
        unsigned Major = 0, Minor = 0;
        if (std::sscanf(Device.c_str(), "%x:%x", &Major, &Minor) != 2) continue;
        if (Inode == File.st_ino && Major == major(File.st_dev) && Minor == minor(File.st_dev)) ++Count;
    }
    return Count;
}

bool InModuleList(const struct stat& File) {
    for (System::TLibModule* Module = System::LibModuleList; Module; Module = Module->Next) {
        char Name[4096];
        const DWORD Length = Windows::GetModuleFileNameA(Module->Instance, Name, sizeof Name);
        struct stat Status {};
        if (Length > 0 && Length < sizeof Name &&
            stat(Vcl::Cp1251ToUtf8(std::string_view(Name, Length)).c_str(), &Status) == 0 &&
            Status.st_ino == File.st_ino && Status.st_dev == File.st_dev)
            return true;
    }
    return false;
}

// Whether the dynamic loader still has the file loaded.
bool LoaderHolds(const std::string& Path) {
    void* Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!Handle) return false;
    dlclose(Handle);
    return true;
}

ordered_json Outcome(bool Ok, const std::string& Message) {
    return Ok ? ordered_json{{"ok", true}} : ordered_json{{"ok", false}, {"message", Message}};
}

// What a failure was, inside a catch block: a package may throw anything.
std::string CurrentFailure() {
    try {
        throw;
    } catch (const Sysutils::Exception& E) {
        return Utf8(E.Message);
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        const std::type_info* Type = abi::__cxa_current_exception_type();
        int Status = 0;
        char* Name = Type ? abi::__cxa_demangle(Type->name(), nullptr, nullptr, &Status) : nullptr;
        const std::string Text = "an exception of type " + std::string(Name ? Name : Type ? Type->name() : "unknown");
        std::free(Name);
        return Text;
    }
}

// The observer is this program's for the load and the unload only.
struct TObserving {
    explicit TObserving(System::TUnitTableObserver& Observer) { System::UnitTableObserver = &Observer; }
    ~TObserving() { System::UnitTableObserver = nullptr; }
    TObserving(const TObserving&) = delete;
    TObserving& operator=(const TObserving&) = delete;
};

int Check(const std::string& Path, bool LoaderToo) {
    ordered_json Report;
    struct stat File {};
    if (stat(Path.c_str(), &File) != 0) {
        std::fprintf(stderr, "bplcheck: %s: %s\n", Path.c_str(), std::strerror(errno));
        return 1;
    }
    TRowRecorder Recorder;
    System::HINST Handle = 0;
    {
        const TObserving Observing(Recorder);
        try {
            Handle = Sysutils::LoadPackage(System::AnsiString(Vcl::Utf8ToCp1251(Path).c_str()));
            Report["load"] = Outcome(true, "");
            Report["regions_loaded"] = MappedRegions(File);
        } catch (...) {
            Report["load"] = Outcome(false, CurrentFailure());
        }
        if (Handle) {
            try {
                Sysutils::UnloadPackage(Handle);
                Report["unload"] = Outcome(true, "");
            } catch (...) {
                Report["unload"] = Outcome(false, CurrentFailure());
            }
        }
    }
    Report["rows"] = std::move(Recorder.Rows);
    if (!Handle && LoaderToo) {
        // What LoadPackage would have left behind, had it loaded the file.
        void* Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
        Report["loader_alone"] = Library ? Outcome(true, "") : Outcome(false, dlerror());
        if (Library) {
            Report["regions_loaded"] = MappedRegions(File);
            dlclose(Library);
        }
    }
    Report["regions_after"] = MappedRegions(File);
    Report["in_module_list_after"] = InModuleList(File);
    Report["loader_holds_after"] = LoaderHolds(Path);
    std::puts(Report.dump().c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace

extern const PackageInfoTable Sysinit::ProgramUnits = {static_cast<int>(std::size(UnitRows)), UnitRows};

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const int Count = System::ParamCount();
    if (Count < 1 || Count > 2 || (Count == 2 && System::ParamStr(2) != "--loader-too")) {
        std::fputs("usage: bplcheck FILE [--loader-too]\n", stderr);
        return 2;
    }
    return Check(Utf8(System::ParamStr(1)), Count == 2);
}
