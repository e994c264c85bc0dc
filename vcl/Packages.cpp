// LoadPackage and UnloadPackage: the portable steps of loading a package, over
// the loader services of platform/DynamicLoader and the file inspection of
// platform/ElfFile. A load is all or nothing: on every failure whatever it did
// is undone before the failure is raised.
#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "text/Cp1251.hpp"
#include "Modules.hpp"
#include "Sysutils.hpp"
#include "Windows.hpp"
#include "platform/DynamicLoader.hpp"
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

// The entry of Directory whose name is Name without regard to case: the exact
// name first, then the one other spelling of it. Empty when there is none.
// Kind receives what the exact name is when that is the entry found, so that
// it need not be asked again.
std::string MatchInDirectory(const std::string& Directory, const std::string& Name, const AnsiString& Shown,
                             std::optional<Vcl::Platform::TFileKind>& Kind) {
    Kind.reset();
    const Vcl::Platform::TFileKind Exact = Vcl::Platform::KindOfFile(Directory + Name);
    if (Exact != Vcl::Platform::TFileKind::Missing) {
        Kind = Exact;
        return Name;
    }
    std::string Wanted1251;
    Vcl::Utf8ToCp1251Exactly(Name, Wanted1251);
    const AnsiString Key = AnsiUpperCase(AnsiString(Wanted1251.c_str()));
    std::vector<std::string> Matches;
    for (const std::string& Entry : Vcl::Platform::DirectoryEntries(Directory.empty() ? "." : Directory)) {
        std::string Entry1251;
        if (Vcl::Utf8ToCp1251Exactly(Entry, Entry1251) && AnsiUpperCase(AnsiString(Entry1251.c_str())) == Key)
            Matches.push_back(Entry);
    }
    if (Matches.size() > 1)
        throw EPackageError("More than one file in " + Ansi(Directory.empty() ? "." : Directory) + " is called " +
                            Shown + ": " + Ansi(Matches[0]) + ", " + Ansi(Matches[1]));
    return Matches.empty() ? std::string() : Matches.front();
}

// The file that a package name stands for. Like the loader of the platform
// these packages come from, names are matched without regard to case. A bare
// name is looked up in the program's directory; a name with a directory in
// that directory, which is reached in the same way from the root or from the
// current directory. The current directory is never searched for a bare name.
std::string FindPackageFile(const AnsiString& Name) {
    const std::string_view Bytes(Name.c_str(), static_cast<std::size_t>(Name.Length()));
    if (Bytes.empty()) throw EPackageError("No package name given");
    if (Bytes.find('\0') != std::string_view::npos)
        throw EPackageError("The package name " + Name + " contains a zero character");
    const std::string Wanted = Vcl::Cp1251ToUtf8(Bytes);
    std::string Path;
    std::optional<Vcl::Platform::TFileKind> Kind;  // of Path, when known already
    if (Wanted.find('/') == std::string::npos) {
        const std::string Directory = Vcl::Platform::ExecutableDirectory();
        const std::string Found = MatchInDirectory(Directory, Wanted, Name, Kind);
        if (Found.empty()) throw EPackageError("Package file " + Name + " not found in " + Ansi(Directory));
        Path = Directory + Found;
    } else {
        std::size_t Start = 0;
        if (Wanted.front() == '/') {
            Path = "/";
            Start = 1;
        }
        while (Start <= Wanted.size()) {
            const std::size_t End = std::min(Wanted.find('/', Start), Wanted.size());
            const std::string Part = Wanted.substr(Start, End - Start);
            const bool Last = End == Wanted.size();
            if (Part.empty() || Part == "." || Part == "..") {
                Path += Part;
                Kind.reset();
            } else {
                const std::string Found = MatchInDirectory(Path, Part, Name, Kind);
                if (Found.empty()) throw EPackageError("Package file " + Name + " not found");
                Path += Found;
            }
            if (!Last) Path += "/";
            Start = End + 1;
        }
    }
    switch (Kind ? *Kind : Vcl::Platform::KindOfFile(Path)) {
    case Vcl::Platform::TFileKind::Missing:
        throw EPackageError("Package file " + Ansi(Path) + " not found");
    case Vcl::Platform::TFileKind::Directory:
        RaisePackageError(Path, "a directory, not a package file");
    case Vcl::Platform::TFileKind::Other:
        RaisePackageError(Path, "not a regular file");
    case Vcl::Platform::TFileKind::Regular:
        break;
    }
    return Path;
}

// Refuses, before any of its code can run, a file that is no package of ours.
void CheckPackageFile(const std::string& Path, std::vector<std::string>& Needed) {
    const Vcl::Platform::TModuleFile File = Vcl::Platform::InspectModuleFile(Path);
    if (File.Kind == Vcl::Platform::TModuleFile::Unreadable)
        RaisePackageError(Path, "cannot be read: " + File.Problem);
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
    if (!File.HasResources) RaisePackageError(Path, "not a package: it has no resources");
    std::vector<Vcl::TResourceEntry> Resources;
    std::string Problem;
    if (!Vcl::ReadResourceDirectory(File.Resources.data(), File.Resources.size(), Resources, Problem))
        RaisePackageError(Path, "not a package: " + Problem);
    const Vcl::TResourceEntry* Info = Vcl::FindResourceEntry(Resources, Windows::RT_RCDATA, "PACKAGEINFO");
    if (!Info) RaisePackageError(Path, "not a package: it has no PACKAGEINFO resource");
    Vcl::TPackageInfo Package;
    if (!Vcl::ReadPackageInfo(Info->Data, Info->Size, Package, Problem))
        RaisePackageError(Path, "not a package: " + Problem);
    if (!(Package.Flags & Vcl::pfPackageModule))
        RaisePackageError(Path, "not a package: its PACKAGEINFO describes no package module");
    Needed = File.Needed;
}

// The loader's refusal, told as a missing module where that is what it is.
[[noreturn]] void RaiseLoaderError(const std::string& Path, const std::vector<std::string>& Needed,
                                   const Vcl::Platform::TOpenedLibrary& Opened) {
    if (Opened.Refusal == Vcl::Platform::TOpenedLibrary::MissingModule &&
        std::find(Needed.begin(), Needed.end(), Opened.Name) != Needed.end())
        RaisePackageError(Path, "the required module " + Opened.Name + " is missing");
    RaisePackageError(Path, "the dynamic loader refused it: " + Opened.Error);
}

[[noreturn]] void CloseAndRaise(void* Library, const std::string& Path, const std::string& Reason) {
    Vcl::Platform::CloseLibrary(Library);
    RaisePackageError(Path, Reason);
}

using TProcedure = void (*)();

TProcedure PackageEntry(const Vcl::TModuleRecord& Record, const char* Name) {
    return reinterpret_cast<TProcedure>(Windows::GetProcAddress(Record.Handle, Name));
}

}  // namespace

System::HINST LoadPackage(const System::AnsiString& Name) {
    const std::string Path = FindPackageFile(Name);
    std::vector<std::string> Needed;
    CheckPackageFile(Path, Needed);

    // What the package's loading registers is what registers after this mark.
    const std::uint64_t Registrations = Vcl::ClassRegistry::RegistrationMark();
    const Vcl::Platform::TOpenedLibrary Opened = Vcl::Platform::OpenLibrary(Path);
    if (!Opened.Library) RaiseLoaderError(Path, Needed, Opened);
    // From here on every failure closes the library again.
    Vcl::TModuleRecord* Record = Vcl::FindModuleRecordOfImage(Opened.Image);
    if (!Record)
        CloseAndRaise(Opened.Library, Path, "not a package: it did not enter the module list when it was loaded");
    const TProcedure Initialize = PackageEntry(*Record, "Initialize");
    if (!Initialize) CloseAndRaise(Opened.Library, Path, "not a package: it does not export \"Initialize\"");
    if (!PackageEntry(*Record, "Finalize"))
        CloseAndRaise(Opened.Library, Path, "not a package: it does not export \"Finalize\"");
    // Unloading it withdraws the classes it registered, the refused ones too.
    const std::string Problem = Vcl::ClassRegistry::ProblemSince(Registrations);
    if (!Problem.empty()) CloseAndRaise(Opened.Library, Path, "it cannot register its classes: " + Problem);

    std::optional<TPackageFailure> Failure;
    try {
        Initialize();
    } catch (...) {
        Failure = TPackageFailure::Capture(Opened.Image);
    }
    if (Failure) {
        Vcl::Platform::CloseLibrary(Opened.Library);
        Failure->Raise(Path, "Initialization of");
    }
    ++Record->PackageLoads;
    Record->Library = Opened.Library;
    return Record->Handle;
}

void UnloadPackage(System::HINST Module) {
    Vcl::TModuleRecord* Record = Vcl::FindModuleRecord(Module);
    if (!Record || Record->PackageLoads == 0)
        throw EPackageError("Module " + IntToStr(Module) + " is no package loaded by LoadPackage");
    const std::string Path = Record->FileName;
    const void* Image = Record->Image;
    void* Library = Record->Library;
    const TProcedure Finalize = PackageEntry(*Record, "Finalize");

    // The package is unloaded even when its finalization fails: every row of
    // its unit table has run by then.
    std::optional<TPackageFailure> Failure;
    try {
        if (Finalize) Finalize();
    } catch (...) {
        Failure = TPackageFailure::Capture(Image);
    }
    if (--Record->PackageLoads == 0) Record->Library = nullptr;
    // The record goes with the package's clean-up: it is not touched after this.
    const std::string Error = Vcl::Platform::CloseLibrary(Library);
    if (Failure) Failure->Raise(Path, "Finalization of");
    if (!Error.empty()) RaisePackageError(Path, "the dynamic loader could not unload it: " + Error);
}

}  // namespace Sysutils
