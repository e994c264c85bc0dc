// The child of "bplinfo --check": a program of the class library that loads one
// package through LoadPackage, watches its unit table run, unloads it, and
// tells on standard output what happened and what was left behind. It runs in
// a process of its own so that a package that crashes or hangs takes only this
// process with it; so that its parent can tell where it died, it says, one
// line of JSON at a time, what it is about to do ({"stage": ...}) with what
// LoadPackage and UnloadPackage have said by then, and ends with the whole
// report ({"report": ...}) before it exits.
//
//   bplcheck FILE [--loader-too]
//
// --loader-too: when LoadPackage refuses the file because it could not be
// unloaded (NODELETE, unique symbols, destructors of thread-local objects),
// open it with the dynamic loader alone, run its "Initialize" and "Finalize"
// as LoadPackage and UnloadPackage would, and close it, to show whether it
// would have stayed. A file that the checks before loading refuse for
// anything else, or whose imports would bind to something else, is never
// opened so.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <typeinfo>

#include "Sysinit.hpp"
#include "Sysutils.hpp"
#include "Vcl50.hpp"
#include "exceptions/CurrentException.hpp"
#include "platform/DynamicLoader.hpp"
#include "platform/ElfFile.hpp"
#include "platform/ProcessImage.hpp"
#include "text/Cp1251.hpp"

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
        ordered_json Json{{"row", Row + 1}, {"initialization", Initializing}};
        if (const void* Image = Vcl::Platform::ImageOf(reinterpret_cast<const void*>(Entry))) {
            Json["module"] = Vcl::Platform::ImageFileName(Image);
            Json["offset"] = reinterpret_cast<std::uintptr_t>(reinterpret_cast<const void*>(Entry)) -
                             Vcl::Platform::ImageLoadAddress(Image);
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

std::string Utf8(const System::AnsiString& Text) {
    return Vcl::Cp1251ToUtf8(std::string_view(Text.c_str(), Text.Length()));
}

// The regions of the process that map the file.
int MappedRegions(const struct stat& File) {
    int Count = 0;
    for (const Vcl::Platform::TMappedRegion& Region : Vcl::Platform::MappedRegions())
        if (Region.Inode == File.st_ino && Region.Device == File.st_dev) ++Count;
    return Count;
}

// The module-list entry of the file, or 0.
System::HINST ModuleOfFile(const struct stat& File) {
    for (System::TLibModule* Module = System::LibModuleList; Module; Module = Module->Next) {
        char Name[4096];
        const DWORD Length = Windows::GetModuleFileNameA(Module->Instance, Name, sizeof Name);
        struct stat Status {};
        if (Length > 0 && Length < sizeof Name &&
            stat(Vcl::Cp1251ToUtf8(std::string_view(Name, Length)).c_str(), &Status) == 0 &&
            Status.st_ino == File.st_ino && Status.st_dev == File.st_dev)
            return Module->Instance;
    }
    return 0;
}

bool InModuleList(const struct stat& File) { return ModuleOfFile(File) != 0; }

// Runs a package entry; false when it is missing or fails. What it raises does
// not bear on what keeps the package.
bool RunEntry(System::HINST Module, const char* Name) {
    auto* Entry = reinterpret_cast<void (*)()>(Windows::GetProcAddress(Module, Name));
    if (!Entry) return false;
    try {
        Entry();
        return true;
    } catch (...) {
        return false;
    }
}

ordered_json Outcome(bool Ok, const std::string& Message) {
    return Ok ? ordered_json{{"ok", true}} : ordered_json{{"ok", false}, {"message", Message}};
}

// What a failure was, inside a catch block: a package may throw anything.
std::string CurrentFailure() { return Vcl::DescribeCurrentException().Text; }

// One line for the parent, written at once: what the check is about to do,
// and what the calls said before it.
void Tell(const char* Stage, ordered_json Said = ordered_json::object()) {
    ordered_json Line{{"stage", Stage}};
    Line.update(Said);
    std::puts(Line.dump().c_str());
    std::fflush(stdout);
}

// Why the file is not to be opened by the dynamic loader alone, or nothing:
// only a file that LoadPackage refuses for what would keep it in the process
// may be, one that is sound otherwise, whose imports bind to what they claim.
Vcl::TProblem WhyNotAlone(const std::string& Path) {
    const Vcl::Platform::TModuleFile File = Vcl::Platform::InspectModuleFile(Path);
    if (File.Kind != Vcl::Platform::TModuleFile::SharedLibrary) return File.Problem;
    const bool KeepsMapped = std::any_of(File.UnloadFindings.begin(), File.UnloadFindings.end(),
                                         [](const Vcl::Platform::TUnloadFinding& F) { return F.KeepsMapped; });
    if (!KeepsMapped) return "LoadPackage refused it for another reason than what would keep it";
    return Vcl::Platform::CheckImportBindings(File);
}

// The observer is this program's for the load and the unload only.
struct TObserving {
    explicit TObserving(System::TUnitTableObserver& Observer) { System::UnitTableObserver = &Observer; }
    ~TObserving() { System::UnitTableObserver = nullptr; }
    TObserving(const TObserving&) = delete;
    TObserving& operator=(const TObserving&) = delete;
};

// What the dynamic loader alone does with the file: what LoadPackage would
// have left behind, had it loaded it.
void OpenAlone(const std::string& Path, const struct stat& File, ordered_json& Report) {
    Tell("opening alone");
    const Vcl::Platform::TOpenedLibrary Opened = Vcl::Platform::OpenLibrary(Path);
    Report["loader_alone"] = Opened.Library ? Outcome(true, "") : Outcome(false, Opened.Error);
    if (!Opened.Library) return;
    // And what LoadPackage and UnloadPackage would have run in between: a
    // package may come to stay only when its units run (a destructor of a
    // thread-local object is registered at its first use).
    Tell("module list alone");
    const System::HINST Module = ModuleOfFile(File);
    Tell("initializing alone");
    const bool Initialized = RunEntry(Module, "Initialize");
    Report["regions_loaded"] = MappedRegions(File);
    if (Initialized) {
        Tell("finalizing alone");
        RunEntry(Module, "Finalize");
    }
    Tell("closing alone");
    Vcl::Platform::CloseLibrary(Opened.Library);
}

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
        Tell("loading");
        try {
            Handle = Sysutils::LoadPackage(System::AnsiString(Vcl::Utf8ToCp1251(Path).c_str()));
            Report["load"] = Outcome(true, "");
            Report["regions_loaded"] = MappedRegions(File);
        } catch (...) {
            Report["load"] = Outcome(false, CurrentFailure());
        }
        if (Handle) {
            Tell("unloading", {{"load", Report["load"]}});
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
        if (const Vcl::TProblem Problem = WhyNotAlone(Path))
            Report["not_alone"] = Problem.Text();
        else
            OpenAlone(Path, File, Report);
    }
    ordered_json Said{{"load", Report["load"]}};
    if (Report.contains("unload")) Said["unload"] = Report["unload"];
    Tell("regions", Said);
    Report["regions_after"] = MappedRegions(File);
    Tell("module list", Said);
    Report["in_module_list_after"] = InModuleList(File);
    Tell("loader", Said);
    Report["loader_holds_after"] = Vcl::Platform::IsLibraryMapped(Path);
    std::puts(ordered_json{{"report", Report}}.dump().c_str());
    Tell("exiting", Said);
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
