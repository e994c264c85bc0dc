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
                    AnsiString(static_cast<int>(MainThreadID)) +
                    ": packages are loaded and called on the main thread only");
}

// The package name comes as the caller gave it; the package file name is made
// of it once the modules lacked the function.
void* LEUP_FindFunAdr(const AnsiString& FunctionName, const AnsiString& PackageArgument, int* Handle) {
    *Handle = 0;
    if (FunctionName.IsEmpty()) return nullptr;
    // The first module of the list that exports the name wins, whatever the
    // package name: so the modules are asked for it before anything else,
    // and the package file name, ShortName and the modules' file names, which
    // only a failure or a load needs, are made only then. Each module is still
    // asked once for the name and, lacking it, once for its file name.
    for (TLibModule* Module = LibModuleList; Module; Module = Module->Next)
        if (void* Address = GetProcAddress(Module->Instance, FunctionName.c_str())) return Address;
    AnsiString PackageName = PackageArgument;
    MakePackageFileName(PackageName);

    bool PackageLoaded = false;
    if (!PackageName.IsEmpty())
        for (TLibModule* Module = LibModuleList; Module && !PackageLoaded; Module = Module->Next) {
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
    // LoadPackage gives handles above 32 or raises, so this cannot happen with
    // it; the check stays for a loader that reports a failure by its handle.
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
    // The package name is trimmed and upper-cased with the rest of the package
    // file name, when the search needs it.
    return LEUP_FindFunAdr(Name, PackageName, Handle);
}

void LEUP_void(const AnsiString& FunctionName, const AnsiString& PackageName) {
    RequireMainThread("LEUP_void", FunctionName, PackageName);
    if (FunctionName.IsEmpty()) return;
    AnsiString Name = DecoratedName(Trim(FunctionName));
    AnsiString ErrorText;
    bool Failed = false;

    // A failure of the search leaves at once: it leaves nothing loaded.
    int Handle = 0;
    void* Address = LEUP_FindFunAdr(Name, PackageName, &Handle);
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

PACKAGE_EXPORT("@LEUP_GetFunAdr$qqrrx17System@AnsiStringt1pi", LEUP_GetFunAdr);
PACKAGE_EXPORT("@LEUP_void$qqrrx17System@AnsiStringt1", LEUP_void);
