// What the package loader must know of a Windows module file before the
// Windows loader sees it: its kind and the modules it requires, read from its
// headers, and its resources, read by the system from the file mapped as data,
// none of its code run.
#include "platform/ElfFile.hpp"

#include <windows.h>

#include <fstream>
#include <iterator>

#include "WideText.hpp"
#include "platform/pe/PeFile.hpp"
#include "resources/ResourceDirectory.hpp"

namespace Vcl::Platform {

namespace {

struct TResourceList {
    HMODULE Module;
    std::vector<TResourceInput> Inputs;
};

BOOL CALLBACK AddResource(HMODULE Module, LPCWSTR Type, LPWSTR Name, LONG_PTR List) {
    auto* Resources = reinterpret_cast<TResourceList*>(List);
    // Named and numbered types and names alike; a number becomes its digits.
    const std::string NameText = IS_INTRESOURCE(Name) ? std::to_string(reinterpret_cast<std::uintptr_t>(Name))
                                                      : Utf8(Name);
    HRSRC Info = FindResourceW(Module, Name, Type);
    HGLOBAL Data = Info ? LoadResource(Module, Info) : nullptr;
    const void* Bytes = Data ? LockResource(Data) : nullptr;
    if (!Bytes) return TRUE;
    const auto* Begin = static_cast<const unsigned char*>(Bytes);
    Resources->Inputs.push_back({static_cast<int>(reinterpret_cast<std::uintptr_t>(Type)), NameText,
                                 std::vector<unsigned char>(Begin, Begin + SizeofResource(Module, Info))});
    return TRUE;
}

BOOL CALLBACK AddType(HMODULE Module, LPWSTR Type, LONG_PTR List) {
    // Only numbered types: the class library knows no named one.
    if (IS_INTRESOURCE(Type)) EnumResourceNamesW(Module, Type, &AddResource, List);
    return TRUE;
}

}  // namespace

TModuleFile InspectModuleFile(const std::string& Path) {
    TModuleFile File;
    const std::wstring Name = Wide(Path);
    std::ifstream In(Name.c_str(), std::ios::binary);
    if (!In) {
        File.Kind = TModuleFile::Unreadable;
        File.Problem = "it cannot be opened";
        return File;
    }
    const std::vector<unsigned char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const Pe::TPeFile Pe = Pe::ReadPeFile(Bytes.data(), Bytes.size());
    File.Problem = Pe.Problem;
    switch (Pe.Kind) {
    case Pe::TPeFile::Library: File.Kind = TModuleFile::SharedLibrary; break;
    case Pe::TPeFile::Program:
        File.Kind = TModuleFile::Program;
        File.Problem = "it is a program, not a library";
        return File;
    case Pe::TPeFile::NotPe: File.Kind = TModuleFile::NotElf; return File;
    case Pe::TPeFile::WrongMachine: File.Kind = TModuleFile::WrongMachine; return File;
    case Pe::TPeFile::Damaged: File.Kind = TModuleFile::Damaged; return File;
    }
    for (const Pe::TImportedModule& Import : Pe.Imports) {
        File.Needed.push_back(Import.Module);
        // The C++ run time keeps a module that registers a destructor of a
        // thread-local object loaded until that thread ends: FreeLibrary
        // leaves it mapped, and the main thread ends with the program.
        for (const std::string& Name : Import.Names)
            if ((Name == "__cxa_thread_atexit" || Name == "__cxa_thread_atexit_impl") &&
                !FindUnloadFinding(File, TUnloadFinding::ThreadExitDestructors))
                File.UnloadFindings.push_back({TUnloadFinding::ThreadExitDestructors, true, {}, Name});
    }

    const UINT Before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE Data = LoadLibraryExW(Name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    const DWORD Error = Data ? 0 : GetLastError();
    SetErrorMode(Before);
    if (!Data) {
        File.Kind = TModuleFile::Damaged;
        File.Problem = "the system cannot read it as a module: " + SystemMessage(Error);
        return File;
    }
    TResourceList Resources{Data, {}};
    EnumResourceTypesW(Data, &AddType, reinterpret_cast<LONG_PTR>(&Resources));
    FreeLibrary(Data);
    File.HasResources = !Resources.Inputs.empty();
    if (File.HasResources) {
        try {
            File.Resources = WriteResourceDirectory(std::move(Resources.Inputs));
        } catch (const std::exception& E) {
            File.Kind = TModuleFile::Damaged;
            File.Problem = std::string("its resources cannot be read: ") + E.what();
        }
    }
    return File;
}

// Windows modules name no version of what they import.
std::string ModuleOfNeededVersion(const std::string&, const std::string&) { return std::string(); }

// A PE import names a module and a name, and carries no kind or size of its
// own to compare with what it binds to: nothing to find here. A missing module
// or name is found before the load (FindRefusal).
TProblem CheckImportBindings(const TModuleFile&) { return {}; }

const TUnloadFinding* FindUnloadFinding(const TModuleFile& File, TUnloadFinding::TWhat What) noexcept {
    for (const TUnloadFinding& Finding : File.UnloadFindings)
        if (Finding.What == What) return &Finding;
    return nullptr;
}

}  // namespace Vcl::Platform
