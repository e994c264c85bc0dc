// LoadPackage and UnloadPackage: the portable steps of loading a package, over
// the loader services of platform/DynamicLoader and the file inspection of
// platform/ElfFile. A load is all or nothing: on every failure whatever it did
// is undone as the failure leaves it (TOpenedPackage). After every closing of
// a library the module list keeps no module whose image is gone.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/Cp1251.hpp"
#include "MainThread.hpp"
#include "Modules.hpp"
#include "Sysutils.hpp"
#include "Windows.hpp"
#include "platform/DynamicLoader.hpp"
#include "platform/FilePaths.hpp"
#include "platform/ElfFile.hpp"
#include "platform/ProcessImage.hpp"
#include "platform/Runtime.hpp"
#include "registry/ClassRegistry.hpp"
#include "resources/PackageInfo.hpp"

namespace Sysutils {

namespace {

using System::AnsiString;

AnsiString Ansi(const std::string& Utf8) { return AnsiString(Vcl::Utf8ToCp1251(Utf8).c_str()); }

// Every failure of the package loader: the file concerned and the reason.
[[noreturn]] void RaisePackageError(const std::string& FileName, const std::string& Reason) {
    throw EPackageError(Ansi(FileName) + ": " + Ansi(Reason));
}

// A failure raised by a package's own code, kept in a form that survives the
// package's unload: an exception whose class lives in the package cannot be
// used once its code is gone, so of those only the text is kept.
class TPackageFailure {
public:
    // Call inside a catch block.
    static TPackageFailure Capture(const void* PackageImage) {
        TPackageFailure Failure;
        try {
            throw;
        } catch (const Exception& E) {
            Failure.Message = E.Message;
        } catch (...) {
            const std::type_info* Type = Vcl::Platform::CurrentExceptionType();
            if (!Type || Vcl::Platform::ImageOf(Type) != PackageImage) {
                Failure.Foreign = std::current_exception();
            } else {
                try {
                    throw;
                } catch (const std::exception& E) {
                    Failure.Message = AnsiString(E.what());
                } catch (...) {
                    Failure.Message = "an exception of a class of the package";
                }
            }
        }
        return Failure;
    }

    [[noreturn]] void Raise(const std::string& FileName, const char* During) const {
        if (Foreign) std::rethrow_exception(Foreign);
        throw EPackageError(AnsiString(During) + " " + Ansi(FileName) + " failed: " + Message);
    }

private:
    AnsiString Message;
    std::exception_ptr Foreign;  // of a class that lives outside the package
};

using Vcl::Platform::TFileIdentity;
using Vcl::Platform::TFileKind;

// What was learned of package files, kept while each is the same file: which
// entry of a directory answers a name without regard to case, and that a file
// passed the vetting. Each is kept with the identity of what it was learned
// from (the directory, the file), which is asked again at every load, and is
// trusted only when that had last changed at least Settling before it was
// looked at: file times come from a clock that moves in steps (a few
// milliseconds here; a second, or two, on some file systems), so a file
// rewritten within the step of the look, with the same size, would keep its
// identity. The change time is the one to go by: no call can set it back.
// Refusals are not kept: some come from the state of the process rather than
// from the file (no file descriptor left), and a refused load has nothing to
// gain from speed.
class TKnownFiles {
public:
    static constexpr std::int64_t Settling = std::int64_t{2} * 1000 * 1000 * 1000;  // nanoseconds

    bool HasSpelling(const std::string& Key) const { return Spellings.count(Key) != 0; }
    const std::string* Spelling(const std::string& Key, const TFileIdentity& Directory) const {
        return Known(Spellings, Key, Directory);
    }
    void KeepSpelling(const std::string& Key, const TFileIdentity& Directory, const std::string& Entry,
                      std::int64_t LookedAt) {
        Keep(Spellings, Key, Directory, Entry, LookedAt);
    }
    const std::vector<std::string>* Vetted(const std::string& Path, const TFileIdentity& File) const {
        return Known(Packages, Path, File);
    }
    void KeepVetted(const std::string& Path, const TFileIdentity& File, const std::vector<std::string>& Needed,
                    std::int64_t LookedAt) {
        Keep(Packages, Path, File, Needed, LookedAt);
    }
    void ForgetVetted(const std::string& Path) { Packages.erase(Path); }

private:
    template <class T>
    struct TKnown {
        TFileIdentity Identity;
        T Value;
    };
    template <class T>
    using TMap = std::unordered_map<std::string, TKnown<T>>;
    // More files than a program loads; past it everything is learned anew.
    static constexpr std::size_t MostKept = 256;

    template <class T>
    static const T* Known(const TMap<T>& Map, const std::string& Key, const TFileIdentity& Now) {
        const auto Found = Map.find(Key);
        return Found != Map.end() && Found->second.Identity == Now ? &Found->second.Value : nullptr;
    }
    template <class T>
    static void Keep(TMap<T>& Map, const std::string& Key, const TFileIdentity& Identity, const T& Value,
                     std::int64_t LookedAt) {
        if (Identity.Kind == TFileKind::Missing || Identity.Changed > LookedAt - Settling) {
            Map.erase(Key);
            return;
        }
        if (Map.size() >= MostKept && !Map.count(Key)) Map.clear();
        Map.insert_or_assign(Key, TKnown<T>{Identity, Value});
    }

    TMap<std::string> Spellings;              // by directory and name asked for
    TMap<std::vector<std::string>> Packages;  // by path: the modules it requires
};

// Never destroyed: packages may be loaded from other modules' clean-up code.
TKnownFiles& KnownFiles() {
    static TKnownFiles* Instance = new TKnownFiles;
    return *Instance;
}

// The entry of Directory whose name is Name without regard to case: the exact
// name first, then the one other spelling of it. Empty when there is none.
// Identity receives what the entry is when it was asked on the way.
std::string MatchInDirectory(const std::string& Directory, const std::string& Name, const AnsiString& Shown,
                             std::int64_t LookedAt, std::optional<TFileIdentity>& Identity) {
    Identity.reset();
    const std::string Listed = Directory.empty() ? "." : Directory;
    const std::string Key = Listed + '\0' + Name;
    // A spelling found before holds while the directory is the same: the
    // exact name was not in it then, so it is not now.
    std::optional<TFileIdentity> Folder;
    if (KnownFiles().HasSpelling(Key)) {
        Folder = Vcl::Platform::IdentifyFile(Listed);
        if (const std::string* Known = KnownFiles().Spelling(Key, *Folder)) return *Known;
    }
    const TFileIdentity Exact = Vcl::Platform::IdentifyFile(Directory + Name);
    if (Exact.Kind != TFileKind::Missing) {
        Identity = Exact;
        return Vcl::Platform::EntrySpelling(Directory, Name);
    }
    // Asked after the exact name was found missing, before the listing.
    Folder = Vcl::Platform::IdentifyFile(Listed);
    std::string Wanted1251;
    Vcl::Utf8ToCp1251Exactly(Name, Wanted1251);
    const AnsiString Wanted = AnsiUpperCase(AnsiString(Wanted1251.c_str()));
    std::vector<std::string> Matches;
    for (const std::string& Entry : Vcl::Platform::DirectoryEntries(Listed)) {
        std::string Entry1251;
        if (Vcl::Utf8ToCp1251Exactly(Entry, Entry1251) && AnsiUpperCase(AnsiString(Entry1251.c_str())) == Wanted)
            Matches.push_back(Entry);
    }
    if (Matches.size() > 1)
        throw EPackageError("More than one file in " + Ansi(Listed) + " is called " + Shown + ": " + Ansi(Matches[0]) +
                            ", " + Ansi(Matches[1]));
    if (Matches.empty()) return std::string();
    // The directory was asked before it was listed: if it changed in between,
    // its identity now is another, and the next load lists it again.
    KnownFiles().KeepSpelling(Key, *Folder, Matches.front(), LookedAt);
    return Matches.front();
}

// The file that a package name stands for. Like the loader of the platform
// these packages come from, names are matched without regard to case. A bare
// name is looked up in the program's directory; a name with a directory in
// that directory, which is reached in the same way from the root or from the
// current directory. The current directory is never searched for a bare name.
// Identity receives what the file is.
std::string FindPackageFile(const AnsiString& Name, std::int64_t LookedAt, TFileIdentity& Identity) {
    const std::string_view Bytes(Name.c_str(), static_cast<std::size_t>(Name.Length()));
    if (Bytes.empty()) throw EPackageError("No package name given");
    if (Bytes.find('\0') != std::string_view::npos)
        throw EPackageError("The package name " + Name + " contains a zero character");
    const std::string Wanted = Vcl::Cp1251ToUtf8(Bytes);
    std::string Path;
    std::optional<TFileIdentity> Asked;  // of Path, when asked already
    using Vcl::Platform::IsDirectorySeparator;
    const std::size_t Root = Vcl::Platform::RootLength(Wanted);
    if (Root == 0 && std::none_of(Wanted.begin(), Wanted.end(), IsDirectorySeparator)) {
        const std::string Directory = Vcl::Platform::ExecutableDirectory();
        const std::string Found = MatchInDirectory(Directory, Wanted, Name, LookedAt, Asked);
        if (Found.empty()) throw EPackageError("Package file " + Name + " not found in " + Ansi(Directory));
        Path = Directory + Found;
    } else {
        // The root as written; each directory after it matched as a bare name is.
        Path = Wanted.substr(0, Root);
        std::size_t Start = Root;
        while (Start <= Wanted.size()) {
            const std::size_t End = std::min<std::size_t>(
                std::find_if(Wanted.begin() + static_cast<std::ptrdiff_t>(Start), Wanted.end(), IsDirectorySeparator) -
                    Wanted.begin(),
                Wanted.size());
            const std::string Part = Wanted.substr(Start, End - Start);
            const bool Last = End == Wanted.size();
            if (Part.empty() || Part == "." || Part == "..") {
                Path += Part;
                Asked.reset();
            } else {
                const std::string Found = MatchInDirectory(Path, Part, Name, LookedAt, Asked);
                if (Found.empty()) throw EPackageError("Package file " + Name + " not found");
                Path += Found;
            }
            if (!Last) Path += Wanted[End];  // the separator as written
            Start = End + 1;
        }
    }
    Identity = Asked ? *Asked : Vcl::Platform::IdentifyFile(Path);
    switch (Identity.Kind) {
    case TFileKind::Missing: throw EPackageError("Package file " + Ansi(Path) + " not found");
    case TFileKind::Directory: RaisePackageError(Path, "a directory, not a package file");
    case TFileKind::Other: RaisePackageError(Path, "not a regular file");
    case TFileKind::Regular: break;
    }
    return Path;
}

// Refuses, before any of its code can run, a file that is no package of ours.
void CheckPackageFile(const std::string& Path, std::vector<std::string>& Needed) {
    const Vcl::Platform::TModuleFile File = Vcl::Platform::InspectModuleFile(Path);
    if (File.Kind == Vcl::Platform::TModuleFile::Unreadable) RaisePackageError(Path, "cannot be read: " + File.Problem);
    if (File.Kind != Vcl::Platform::TModuleFile::SharedLibrary)
        RaisePackageError(Path, "not a package: " + File.Problem);
    // A load that fails after the opening would leave such a library mapped,
    // in the module list and callable; so would every unload.
    using Vcl::Platform::TUnloadFinding;
    if (Vcl::Platform::FindUnloadFinding(File, TUnloadFinding::NoDelete))
        RaisePackageError(Path, "not a package: it can never be unloaded (it is marked NODELETE)");
    if (const TUnloadFinding* Unique = Vcl::Platform::FindUnloadFinding(File, TUnloadFinding::UniqueSymbols))
        RaisePackageError(Path, "not a package: it can never be unloaded (it has STB_GNU_UNIQUE symbols, such as " +
                                    Unique->Names.front() + ")");
    // Its initialization runs on the main thread, which ends with the process.
    if (const TUnloadFinding* Exit = Vcl::Platform::FindUnloadFinding(File, TUnloadFinding::ThreadExitDestructors))
        RaisePackageError(Path,
                          "not a package: it could not be unloaded before the program ends (it has destructors "
                          "of thread-local objects, registered through " +
                              Exit->Through + ")");
    if (!File.HasResources) RaisePackageError(Path, "not a package: it has no resources");
    std::vector<Vcl::TResourceEntry> Resources;
    if (const Vcl::TProblem Problem =
            Vcl::ReadResourceDirectory(File.Resources.data(), File.Resources.size(), Resources))
        RaisePackageError(Path, "not a package: " + Problem.Text());
    const Vcl::TResourceEntry* Info = Vcl::FindResourceEntry(Resources, Windows::RT_RCDATA, "PACKAGEINFO");
    if (!Info) RaisePackageError(Path, "not a package: it has no PACKAGEINFO resource");
    Vcl::TPackageInfo Package;
    if (const Vcl::TProblem Problem = Vcl::ReadPackageInfo(Info->Data, Info->Size, Package))
        RaisePackageError(Path, "not a package: " + Problem.Text());
    if (!(Package.Flags & Vcl::pfPackageModule))
        RaisePackageError(Path, "not a package: its PACKAGEINFO describes no package module");
    if (const Vcl::TProblem Problem = Vcl::Platform::CheckImportBindings(File)) RaisePackageError(Path, Problem.Text());
    Needed = File.Needed;
}

// The vetting's verdict on the file at Path, which is Identity: the modules it
// requires. Learned once for as long as the file stays the same.
std::vector<std::string> VettedPackageFile(const std::string& Path, const TFileIdentity& Identity,
                                           std::int64_t LookedAt) {
    if (const std::vector<std::string>* Known = KnownFiles().Vetted(Path, Identity)) return *Known;
    std::vector<std::string> Needed;
    try {
        CheckPackageFile(Path, Needed);
    } catch (...) {
        KnownFiles().ForgetVetted(Path);
        throw;
    }
    // The file was asked before it was read: if it changed in between, its
    // identity now is another, and the next load vets it again.
    KnownFiles().KeepVetted(Path, Identity, Needed, LookedAt);
    return Needed;
}

// The loader's refusal, told as a sentence where it is one the user can act on.
[[noreturn]] void RaiseLoaderError(const std::string& Path, const std::vector<std::string>& Needed,
                                   const Vcl::Platform::TOpenedLibrary& Opened) {
    using Vcl::Platform::TOpenedLibrary;
    if (Opened.Refusal == TOpenedLibrary::MissingModule &&
        std::find(Needed.begin(), Needed.end(), Opened.Name) != Needed.end())
        throw EPackageError(Ansi(Path) + " requires " + Ansi(Opened.Name) + ", which is not installed");
    // A versioned import names the module it was linked against for it, in
    // the package's own version requirements when the loader does not say.
    if (Opened.Refusal == TOpenedLibrary::MissingSymbol && (!Opened.Version.empty() || !Opened.Module.empty())) {
        const std::string Module =
            Opened.Module.empty() ? Vcl::Platform::ModuleOfNeededVersion(Path, Opened.Version) : Opened.Module;
        if (!Module.empty())
            throw EPackageError(Ansi(Path) + " needs " + Ansi(Vcl::Platform::DemangledName(Opened.Name.c_str())) +
                                ", which this " + Ansi(Module) +
                                " does not have: it was built against another version");
    }
    RaisePackageError(Path, "the dynamic loader refused it: " + Opened.Error);
}

// The library that a load opened, closed again on every way out of the load
// but its commit; and the module list rid of whatever the closing unmapped,
// whether the modules' clean-up code took itself out or not. A failure of the
// closing is not reported: the load's own failure is.
class TOpenedPackage {
public:
    explicit TOpenedPackage(void* Library) : Library(Library) {}
    ~TOpenedPackage() {
        if (!Library) return;
        Vcl::Platform::CloseLibrary(Library);
        Vcl::ForgetUnmappedModules();
    }
    TOpenedPackage(const TOpenedPackage&) = delete;
    TOpenedPackage& operator=(const TOpenedPackage&) = delete;
    // The load stands: the library stays open.
    void* Commit() noexcept { return std::exchange(Library, nullptr); }

private:
    void* Library;
};

using TProcedure = void (*)();

TProcedure PackageEntry(const Vcl::TModuleRecord& Record, const char* Name) {
    return reinterpret_cast<TProcedure>(Windows::GetProcAddress(Record.Handle, Name));
}

}  // namespace

System::HINST LoadPackage(const System::AnsiString& Name) {
    Vcl::RequireMainThread<EPackageError>([&] { return "LoadPackage (" + Name + ")"; },
                                          "packages are loaded and unloaded on the main thread only");
    const std::int64_t LookedAt = Vcl::Platform::FileClock();
    TFileIdentity Identity;
    const std::string Path = FindPackageFile(Name, LookedAt, Identity);
    const std::vector<std::string> Needed = VettedPackageFile(Path, Identity, LookedAt);

    // What the package's loading registers is what registers after this mark.
    const std::uint64_t Registrations = Vcl::ClassRegistry::RegistrationMark();
    const Vcl::Platform::TOpenedLibrary Opened = Vcl::Platform::OpenLibrary(Path);
    if (!Opened.Library) RaiseLoaderError(Path, Needed, Opened);
    TOpenedPackage Package(Opened.Library);
    Vcl::TModuleRecord* Record = Vcl::FindModuleRecordOfImage(Opened.Image);
    if (!Record) RaisePackageError(Path, "not a package: it did not enter the module list when it was loaded");
    // Loaded again from its own initialization or finalization, or from
    // what they call, its units would run again in the middle of their run.
    if (Record->Busy != Vcl::TModuleRecord::Idle)
        RaisePackageError(Path,
                          Record->Busy == Vcl::TModuleRecord::Initializing
                              ? "its initialization is still running: it cannot be loaded again before that has ended"
                              : "its finalization is running: it cannot be loaded again while it is being unloaded");
    const TProcedure Initialize = PackageEntry(*Record, "Initialize");
    if (!Initialize) RaisePackageError(Path, "not a package: it does not export \"Initialize\"");
    if (!PackageEntry(*Record, "Finalize")) RaisePackageError(Path, "not a package: it does not export \"Finalize\"");
    // Unloading it withdraws the classes it registered, the refused ones too.
    const std::string Problem = Vcl::ClassRegistry::ProblemSince(Registrations);
    if (!Problem.empty()) RaisePackageError(Path, "it cannot register its classes: " + Problem);

    // The record stays while the library is open: nothing run from here can
    // unload it (UnloadPackage refuses a busy package).
    std::optional<TPackageFailure> Failure;
    Record->Busy = Vcl::TModuleRecord::Initializing;
    try {
        Initialize();
    } catch (...) {
        Failure = TPackageFailure::Capture(Opened.Image);
    }
    Record->Busy = Vcl::TModuleRecord::Idle;
    if (Failure) Failure->Raise(Path, "Initialization of");
    ++Record->PackageLoads;
    Record->Library = Package.Commit();
    return Record->Handle;
}

void UnloadPackage(System::HINST Module) {
    const auto Call = [Module] { return "UnloadPackage (" + IntToStr(Module) + ")"; };
    Vcl::RequireMainThread<EPackageError>(Call, "packages are loaded and unloaded on the main thread only");
    Vcl::TModuleRecord* Record = Vcl::FindModuleRecord(Module);
    if (!Record) {
        if (Module == 0) throw EPackageError(Call() + ": 0 is no module: it stands for no package");
        if (Vcl::HandleWasGiven(Module))
            throw EPackageError(Call() + ": the module " + IntToStr(Module) + " is unloaded already");
        throw EPackageError(Call() + ": no module has the handle " + IntToStr(Module));
    }
    if (Record->Busy == Vcl::TModuleRecord::Initializing)
        throw EPackageError(Call() + ": " + Ansi(Record->FileName) +
                            " is still being initialized: it cannot be unloaded before its initialization has ended");
    if (Record->Busy == Vcl::TModuleRecord::Finalizing)
        throw EPackageError(Call() + ": " + Ansi(Record->FileName) + " is being unloaded already");
    if (Record->PackageLoads == 0)
        throw EPackageError(Call() + ": " + Ansi(Record->FileName) + " was not loaded by LoadPackage");
    const std::string Path = Record->FileName;
    const void* Image = Record->Image;
    void* Library = Record->Library;
    const TProcedure Finalize = PackageEntry(*Record, "Finalize");

    // The package is unloaded even when its finalization fails: every row of
    // its unit table has run by then.
    std::optional<TPackageFailure> Failure;
    Record->Busy = Vcl::TModuleRecord::Finalizing;
    try {
        if (Finalize) Finalize();
    } catch (...) {
        Failure = TPackageFailure::Capture(Image);
    }
    Record->Busy = Vcl::TModuleRecord::Idle;
    if (--Record->PackageLoads == 0) Record->Library = nullptr;
    // The record goes with the package's clean-up, or with the image when that
    // did not take it out: it is not touched after this.
    const std::string Error = Vcl::Platform::CloseLibrary(Library);
    Vcl::ForgetUnmappedModules();
    if (Failure) Failure->Raise(Path, "Finalization of");
    if (!Error.empty()) RaisePackageError(Path, "the dynamic loader could not unload it: " + Error);
}

}  // namespace Sysutils
