// The module services of the Windows loader.
#include "platform/DynamicLoader.hpp"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/pe/PeFile.hpp"
#include "platform/ProcessImage.hpp"
#include "WideText.hpp"

namespace Vcl::Platform {

const void* ImageOf(const void* Address) {
    // No address is in no module (the system would answer the program for it).
    if (!Address) return nullptr;
    HMODULE Module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(Address), &Module))
        return nullptr;
    return Module;
}

std::string ImageFileName(const void* Image) {
    return Utf8(ModuleFileName(static_cast<HMODULE>(const_cast<void*>(Image))));
}

// A module's handle is the address it is loaded at.
std::uintptr_t ImageLoadAddress(const void* Image) { return reinterpret_cast<std::uintptr_t>(Image); }

const void* LoaderExport(const void* Image, const char* Name) {
    if (!Image || !Name) return nullptr;
    return reinterpret_cast<const void*>(GetProcAddress(static_cast<HMODULE>(const_cast<void*>(Image)), Name));
}

namespace {

// A group of icons as a whole icon file, as the class library's readers read
// one: the group's directory with each image's offset in place of its number,
// and the images after it. Kept for the life of the process, as the image's
// own resources are.
const std::vector<unsigned char>* IconFile(HMODULE Module, const unsigned char* Group, DWORD Size) {
    if (Size < 6) return nullptr;
    const unsigned Count = Group[4] | (Group[5] << 8);
    if (Size < 6 + 14 * std::size_t{Count}) return nullptr;
    auto* File = new std::vector<unsigned char>(Group, Group + 6);
    std::vector<std::vector<unsigned char>> Images;
    for (unsigned I = 0; I < Count; ++I) {
        const unsigned char* Entry = Group + 6 + 14 * I;
        const unsigned Id = Entry[12] | (Entry[13] << 8);
        HRSRC Info = FindResourceW(Module, MAKEINTRESOURCEW(Id), MAKEINTRESOURCEW(3));
        HGLOBAL Data = Info ? LoadResource(Module, Info) : nullptr;
        const auto* Bytes = static_cast<const unsigned char*>(Data ? LockResource(Data) : nullptr);
        if (!Bytes) {
            delete File;
            return nullptr;
        }
        Images.emplace_back(Bytes, Bytes + SizeofResource(Module, Info));
    }
    std::uint32_t Offset = 6 + 16 * Count;
    for (unsigned I = 0; I < Count; ++I) {
        const unsigned char* Entry = Group + 6 + 14 * I;
        File->insert(File->end(), Entry, Entry + 8);  // size, colours, planes, bits
        const auto ImageSize = static_cast<std::uint32_t>(Images[I].size());
        for (const std::uint32_t Field : {ImageSize, Offset})
            for (int B = 0; B < 4; ++B) File->push_back(static_cast<unsigned char>(Field >> (8 * B)));
        Offset += ImageSize;
    }
    for (const auto& Image : Images) File->insert(File->end(), Image.begin(), Image.end());
    return File;
}

struct TResourceWalk {
    HMODULE Module;
    std::vector<TImageResource>* Found;
};

BOOL CALLBACK KeepResource(HMODULE Module, LPCWSTR Type, LPWSTR Name, LONG_PTR Walk) {
    auto* Resources = reinterpret_cast<TResourceWalk*>(Walk)->Found;
    std::string Text = IS_INTRESOURCE(Name) ? std::to_string(reinterpret_cast<std::uintptr_t>(Name)) : Utf8(Name);
    for (char& C : Text)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    const int Kind = static_cast<int>(reinterpret_cast<std::uintptr_t>(Type));
    HRSRC Info = FindResourceW(Module, Name, Type);
    HGLOBAL Data = Info ? LoadResource(Module, Info) : nullptr;
    const auto* Bytes = static_cast<const unsigned char*>(Data ? LockResource(Data) : nullptr);
    if (!Bytes) return TRUE;
    const DWORD Size = SizeofResource(Module, Info);
    if (Kind == 14) {  // a group of icons: whole, as an icon file
        if (const std::vector<unsigned char>* File = IconFile(Module, Bytes, Size))
            Resources->push_back({Kind, std::move(Text), File->data(), static_cast<std::uint32_t>(File->size())});
        return TRUE;
    }
    Resources->push_back({Kind, std::move(Text), Bytes, Size});
    return TRUE;
}

BOOL CALLBACK KeepType(HMODULE Module, LPWSTR Type, LONG_PTR Walk) {
    if (IS_INTRESOURCE(Type)) EnumResourceNamesW(Module, Type, &KeepResource, Walk);
    return TRUE;
}

}  // namespace

std::vector<TImageResource> LoaderResources(const void* Image) {
    std::vector<TImageResource> Found;
    if (!Image) return Found;
    HMODULE Module = static_cast<HMODULE>(const_cast<void*>(Image));
    TResourceWalk Walk{Module, &Found};
    EnumResourceTypesW(Module, &KeepType, reinterpret_cast<LONG_PTR>(&Walk));
    return Found;
}

namespace {

// Where a package and what it requires are looked for: its own directory,
// the program's and the system's; never the current directory or PATH.
constexpr DWORD SearchFlags =
    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

std::vector<unsigned char> FileBytes(const std::wstring& Path) {
    std::ifstream In(Path.c_str(), std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

std::wstring DirectoryOf(const std::wstring& Path) {
    const std::size_t Slash = Path.find_last_of(L"\\/");
    return Slash == std::wstring::npos ? std::wstring() : Path.substr(0, Slash + 1);
}

// The file that the loader would take for a module that a module in Directory
// requires, or empty: a module of that name loaded already, then the
// directories in the loader's order.
std::wstring FindRequired(const std::wstring& Name, const std::wstring& Directory) {
    if (HMODULE Loaded = GetModuleHandleW(Name.c_str())) return ModuleFileName(Loaded);
    wchar_t System[MAX_PATH];
    const UINT SystemLength = GetSystemDirectoryW(System, MAX_PATH);
    for (const std::wstring& Folder : {Directory, Wide(ExecutableDirectory()),
                                       std::wstring(System, SystemLength) + L"\\"}) {
        const std::wstring Candidate = Folder + Name;
        const DWORD Attributes = GetFileAttributesW(Candidate.c_str());
        if (Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY)) return Candidate;
    }
    return std::wstring();
}

// Whether the module exports the name: a module loaded already is asked,
// one not loaded yet is read from its file.
class TProvider {
public:
    explicit TProvider(const std::wstring& File) : Loaded(GetModuleHandleW(File.c_str())) {
        if (Loaded) return;
        const std::vector<unsigned char> Bytes = FileBytes(File);
        Read = Pe::ReadPeFile(Bytes.data(), Bytes.size());
        std::sort(Read.Exports.begin(), Read.Exports.end());
    }
    bool Readable() const { return Loaded || Read.Kind == Pe::TPeFile::Library; }
    bool Exports(const std::string& Name) const {
        if (Loaded) return GetProcAddress(Loaded, Name.c_str()) != nullptr;
        return std::binary_search(Read.Exports.begin(), Read.Exports.end(), Name);
    }

private:
    HMODULE Loaded;
    Pe::TPeFile Read;
};

// Which of the modules that the file requires, directly or through another,
// is missing, or which name one of them lacks: the loader would refuse it
// without naming either (and Wine would load it, binding a missing name to
// a stub that fails when it is called). A module whose file is not a
// readable DLL is left to the loader.
bool FindRefusal(const std::wstring& Path, TOpenedLibrary& Result, int Depth = 0) {
    if (Depth > 16) return false;
    const std::vector<unsigned char> Bytes = FileBytes(Path);
    const Pe::TPeFile File = Pe::ReadPeFile(Bytes.data(), Bytes.size());
    for (const Pe::TImportedModule& Import : File.Imports) {
        const std::wstring Found = FindRequired(Wide(Import.Module), DirectoryOf(Path));
        if (Found.empty()) {
            Result.Refusal = TOpenedLibrary::MissingModule;
            Result.Name = Import.Module;
            return true;
        }
        const TProvider Provider(Found);
        if (!Provider.Readable()) continue;
        for (const std::string& Name : Import.Names)
            if (!Provider.Exports(Name)) {
                Result.Refusal = TOpenedLibrary::MissingSymbol;
                Result.Name = Name;
                Result.Module = Import.Module;
                return true;
            }
        // A module loaded already has had what it requires.
        if (!GetModuleHandleW(Found.c_str()) && FindRefusal(Found, Result, Depth + 1)) return true;
    }
    return false;
}

// The file's name as its directory spells it. The file systems match names
// whatever the case of their letters, and the loader keeps the name of a
// module as it was asked for: the module list would name one file in the
// spelling of whoever loaded it first.
std::wstring AsSpelled(const std::wstring& Path) {
    if (Path.find_first_of(L"*?") != std::wstring::npos) return Path;
    WIN32_FIND_DATAW Entry{};
    HANDLE Find = FindFirstFileW(Path.c_str(), &Entry);
    if (Find == INVALID_HANDLE_VALUE) return Path;
    FindClose(Find);
    return DirectoryOf(Path) + Entry.cFileName;
}

}  // namespace

TOpenedLibrary OpenLibrary(const std::string& Path) {
    TOpenedLibrary Result;
    const std::wstring File = AsSpelled(Wide(Path));
    if (FindRefusal(File, Result)) {
        Result.Error = Result.Refusal == TOpenedLibrary::MissingModule
                           ? SystemMessage(ERROR_MOD_NOT_FOUND) + ": " + Result.Name
                           : SystemMessage(ERROR_PROC_NOT_FOUND) + ": " + Result.Name + " in " + Result.Module;
        return Result;
    }
    // No dialog box of the system for a file it cannot load: the caller says why.
    const UINT Before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE Module = LoadLibraryExW(File.c_str(), nullptr, SearchFlags);
    const DWORD Error = Module ? 0 : GetLastError();
    SetErrorMode(Before);
    if (Module) {
        Result.Library = Module;
        Result.Image = Module;
        return Result;
    }
    Result.Error = SystemMessage(Error);
    Result.Refusal = TOpenedLibrary::OtherRefusal;
    return Result;
}

std::string CloseLibrary(void* Library) {
    if (FreeLibrary(static_cast<HMODULE>(Library))) return std::string();
    return SystemMessage(GetLastError());
}

bool IsLibraryMapped(const std::string& Path) {
    HMODULE Module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, Wide(Path).c_str(), &Module) &&
           Module != nullptr;
}

namespace {

std::int64_t Nanoseconds(LARGE_INTEGER Time) {
    // From 100 ns steps since 1601 to nanoseconds since 1970.
    constexpr std::int64_t EpochDifference = 116444736000000000;
    return (Time.QuadPart - EpochDifference) * 100;
}

}  // namespace

TFileIdentity IdentifyFile(const std::string& Path) {
    TFileIdentity Identity;
    HANDLE File = CreateFileW(Wide(Path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (File == INVALID_HANDLE_VALUE) return Identity;
    BY_HANDLE_FILE_INFORMATION Information{};
    FILE_BASIC_INFO Basic{};
    const bool Known = GetFileInformationByHandle(File, &Information) &&
                       GetFileInformationByHandleEx(File, FileBasicInfo, &Basic, sizeof Basic);
    const DWORD Type = GetFileType(File);
    CloseHandle(File);
    if (!Known) return Identity;
    Identity.Kind = (Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TFileKind::Directory
                    : Type == FILE_TYPE_DISK                                  ? TFileKind::Regular
                                                                              : TFileKind::Other;
    Identity.Device = Information.dwVolumeSerialNumber;
    Identity.Inode = (std::uint64_t{Information.nFileIndexHigh} << 32) | Information.nFileIndexLow;
    Identity.Size = (std::uint64_t{Information.nFileSizeHigh} << 32) | Information.nFileSizeLow;
    Identity.Modified = Nanoseconds(Basic.LastWriteTime);
    Identity.Changed = Nanoseconds(Basic.ChangeTime);
    return Identity;
}

std::int64_t FileClock() {
    FILETIME Now{};
    GetSystemTimePreciseAsFileTime(&Now);
    LARGE_INTEGER Time;
    Time.LowPart = Now.dwLowDateTime;
    Time.HighPart = static_cast<LONG>(Now.dwHighDateTime);
    return Nanoseconds(Time);
}

std::vector<std::string> DirectoryEntries(const std::string& Directory) {
    std::vector<std::string> Names;
    std::wstring Pattern = Wide(Directory);
    if (!Pattern.empty() && Pattern.back() != L'\\' && Pattern.back() != L'/') Pattern += L'\\';
    Pattern += L'*';
    WIN32_FIND_DATAW Entry{};
    HANDLE Find = FindFirstFileW(Pattern.c_str(), &Entry);
    if (Find == INVALID_HANDLE_VALUE) return Names;
    do {
        const std::wstring Name = Entry.cFileName;
        if (Name != L"." && Name != L"..") Names.push_back(Utf8(Name));
    } while (FindNextFileW(Find, &Entry));
    FindClose(Find);
    return Names;
}

std::string EntrySpelling(const std::string& Directory, const std::string& Name) {
    const std::wstring Path = Wide(Directory + Name);
    if (Path.find_first_of(L"*?") != std::wstring::npos) return Name;
    WIN32_FIND_DATAW Entry{};
    HANDLE Find = FindFirstFileW(Path.c_str(), &Entry);
    if (Find == INVALID_HANDLE_VALUE) return Name;
    FindClose(Find);
    return Utf8(Entry.cFileName);
}


}  // namespace Vcl::Platform
