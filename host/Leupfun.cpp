#include "Leupfun.h"

namespace {

// The longest ShortName shown in a message.
const int ShortNameLimit = 10000;
// GetModuleFileNameA's buffer: a longer file name arrives cut short.
const int FileNameBuffer = 254;

// The display form of a decorated name: the first character dropped, and cut
// before the first "$" that is not its first character.
AnsiString ShortName(const AnsiString& FunctionName) {
    const AnsiString Name = FunctionName.SubString(2, ShortNameLimit);
    const int Dollar = Name.Pos("$");
    return Dollar >= 2 ? Name.SubString(1, Dollar - 1) : Name;
}

// "Dorvbpl2" becomes DORVBPL2.BPL; a name with a "." anywhere keeps its
// extension. In place: the name's own buffer takes the extension when it can.
void MakePackageFileName(AnsiString& PackageName) {
    PackageName = AnsiUpperCase(Trim(PackageName));
    if (!PackageName.IsEmpty() && PackageName.Pos(".") == 0) PackageName += ".BPL";
}

// A plain-linkage symbol ("_PublicString_Dorv") is exported under its own
// name; any other name as a parameterless procedure.
AnsiString DecoratedName(const AnsiString& Name) {
    if (Name.SubString(1, 1) == "_") return Name;
    return "@" + Name + "$qqrv";
}

// The modules and the packages belong to the main thread: from another, the
// locator refuses before it looks at anything.
void RequireMainThread(const char* Operation, const AnsiString& FunctionName, const AnsiString& PackageName) {
    if (GetCurrentThreadId() == MainThreadID) return;
    throw Exception(AnsiString(Operation) + " (" + FunctionName + ", " + PackageName + ") called from thread " +
                    AnsiString(static_cast<int>(GetCurrentThreadId())) + ", not from the main thread " +
                    AnsiString(static_cast<int>(MainThreadID)) + ": packages are loaded and called on the main thread only");
}

void* LEUP_FindFunAdr(AnsiString& FunctionName, AnsiString& PackageName, int* Handle) {
    *Handle = 0;
    if (FunctionName.IsEmpty()) return nullptr;
    MakePackageFileName(PackageName);
    // ShortName is shown in messages alone: it is made when one is raised.

    bool PackageLoaded = false;
    for (TLibModule* Module = LibModuleList; Module; Module = Module->Next) {
        if (void* Address = GetProcAddress(Module->Instance, FunctionName.c_str())) return Address;
        if (PackageName.IsEmpty()) continue;
        char FileName[FileNameBuffer];
        const int Stored = static_cast<int>(GetModuleFileNameA(Module->Instance, FileName, FileNameBuffer));
        const AnsiString File = AnsiUpperCase(Trim(AnsiString(FileName, Stored)));
        if (!File.IsEmpty() && ExtractFileName(File) == PackageName) PackageLoaded = true;
    }
    // A package that is loaded already is never loaded a second time.
    if (PackageName.IsEmpty() || PackageLoaded)
        throw Exception("Function " + ShortName(FunctionName) + " not found in active modules list");

    try {
        *Handle = LoadPackage(PackageName);
    } catch (Exception& E) {
        *Handle = 0;
        throw Exception("LoadPackage (" + PackageName + ")\r\n" + E.Message);
    }
    if (*Handle <= 32) {
        *Handle = 0;
        throw Exception("Can't load package " + PackageName);
    }
    if (void* Address = GetProcAddress(*Handle, FunctionName.c_str())) return Address;
    try {
        UnloadPackage(*Handle);
    } catch (...) {
    }
    *Handle = 0;
    throw Exception("Function " + ShortName(FunctionName) + " not found in module " + PackageName);
}

}  // namespace

void* LEUP_GetFunAdr(const AnsiString& FunctionName, const AnsiString& PackageName, int* Handle) {
    RequireMainThread("LEUP_GetFunAdr", FunctionName, PackageName);
    if (!Handle) throw Exception("LEUP_GetFunAdr needs a place for the package handle");
    AnsiString Name = Trim(FunctionName);
    AnsiString Package = AnsiUpperCase(Trim(PackageName));
    return LEUP_FindFunAdr(Name, Package, Handle);
}

void LEUP_void(const AnsiString& FunctionName, const AnsiString& PackageName) {
    RequireMainThread("LEUP_void", FunctionName, PackageName);
    if (FunctionName.IsEmpty()) return;
    AnsiString Name = DecoratedName(Trim(FunctionName));
    AnsiString Package = AnsiUpperCase(Trim(PackageName));
    AnsiString ErrorText;
    bool Failed = false;

    // A failure of the search leaves at once: it leaves nothing loaded.
    int Handle = 0;
    void* Address = LEUP_FindFunAdr(Name, Package, &Handle);
    try {
        if (Address) reinterpret_cast<void (*)()>(Address)();
    } catch (Exception& E) {
        // Only the text outlives the package: the exception, whose class may
        // live in the package, is released at the end of this block.
        ErrorText = E.Message;
        Failed = true;
    }
    if (Handle != 0) {
        try {
            UnloadPackage(Handle);
        } catch (...) {
        }
    }
    // A failure with an empty message is a failure all the same.
    if (Failed) throw Exception(ErrorText);
}

namespace Leupfun {
static TUnitCounter UnitCounter;
void Initialize() { UnitCounter.Initialize(); }
void Finalize() { UnitCounter.Finalize(); }
}  // namespace Leupfun

PACKAGE_EXPORT("@LEUP_GetFunAdr$qqrrx17System@AnsiStringt1pi", LEUP_GetFunAdr);
PACKAGE_EXPORT("@LEUP_void$qqrrx17System@AnsiStringt1", LEUP_void);
PACKAGE_EXPORT("@@Leupfun@Initialize", Leupfun::Initialize);
PACKAGE_EXPORT("@@Leupfun@Finalize", Leupfun::Finalize);
