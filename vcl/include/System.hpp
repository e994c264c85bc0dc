// Unit System: the text type, the root class, the module list and unit tables.
#pragma once

#include <cstring>

#include "sysmac.h"

namespace System {

// A module handle: small, positive, above 32, and never reused within a process,
// so that it fits the `int` in which callers keep it.
typedef int HINST;

// A reference-counted 8-bit text in code page 1251, with value semantics.
// Copies share one buffer until one of them is written. Every allocation and
// release happens inside the run-time package, so a text made by one module may
// be replaced or released by another. Texts may be made and released on any
// thread; the count is not atomic, so that the copies of one text are used by
// one thread at a time.
class VCL_PACKAGE AnsiString {
public:
    constexpr AnsiString() noexcept : Data(nullptr) {}
    AnsiString(const char* Src);
    AnsiString(const char* Src, int Length);
    // The value in decimal: a minus sign when negative, no leading zeros.
    explicit AnsiString(int Value);
    AnsiString(const AnsiString& Src) noexcept : Data(Src.Data) { AddRef(); }
    AnsiString(AnsiString&& Src) noexcept : Data(Src.Data) { Src.Data = nullptr; }
    ~AnsiString() { Release(); }

    AnsiString& operator=(const AnsiString& Src) noexcept {
        char* const Shared = Src.Data;  // Src may be this very text
        Src.AddRef();
        Release();
        Data = Shared;
        return *this;
    }
    AnsiString& operator=(AnsiString&& Src) noexcept {
        if (this != &Src) {
            Release();
            Data = Src.Data;
            Src.Data = nullptr;
        }
        return *this;
    }

    AnsiString& operator+=(const AnsiString& Rhs);
    AnsiString& operator+=(const char* Rhs);
    AnsiString& operator+=(char Rhs);
    friend VCL_PACKAGE AnsiString operator+(const AnsiString& Lhs, const AnsiString& Rhs);
    friend VCL_PACKAGE AnsiString operator+(const AnsiString& Lhs, const char* Rhs);
    friend VCL_PACKAGE AnsiString operator+(const char* Lhs, const AnsiString& Rhs);

    int Length() const noexcept { return Data ? Rec()->Length : 0; }
    bool IsEmpty() const noexcept { return Data == nullptr; }
    // The characters, zero-terminated; "" for an empty text.
    const char* c_str() const noexcept { return Data ? Data : ""; }

    // The character at a 1-based index; ERangeError outside 1..Length().
    char operator[](int Index) const;

    // 1-based position of the first occurrence of SubStr; 0 when absent or empty.
    int Pos(const AnsiString& SubStr) const noexcept;
    int Pos(const char* SubStr) const noexcept;
    // Count characters from the 1-based Index; empty when Index lies outside the
    // text or Count is negative; Count is clipped to the end of the text.
    AnsiString SubString(int Index, int Count) const;
    // Without leading and trailing blanks and control characters; a text with
    // none at either end is the same text.
    AnsiString Trim() const {
        AnsiString Result;
        Result.Data = Trimmed();
        return Result;
    }
    // Latin and Cyrillic letters of code page 1251 in upper case.
    AnsiString UpperCase() const {
        AnsiString Result;
        Result.Data = UpperCased();
        return Result;
    }
    // Cuts the text or extends it with zero characters.
    void SetLength(int NewLength);

    friend bool operator==(const AnsiString& Lhs, const AnsiString& Rhs) noexcept {
        return Lhs.Data == Rhs.Data ||
               (Lhs.Length() == Rhs.Length() && std::memcmp(Lhs.c_str(), Rhs.c_str(), Lhs.Length()) == 0);
    }
    friend bool operator==(const AnsiString& Lhs, const char* Rhs) noexcept {
        const std::size_t RhsLength = Rhs ? std::strlen(Rhs) : 0;
        return static_cast<std::size_t>(Lhs.Length()) == RhsLength &&
               std::memcmp(Lhs.c_str(), Rhs ? Rhs : "", RhsLength) == 0;
    }
    friend VCL_PACKAGE bool operator<(const AnsiString& Lhs, const AnsiString& Rhs) noexcept;

private:
    // The buffers of the trimmed and the upper-cased text, counted for the
    // caller; null when empty. A plain pointer comes back in a register, with
    // nothing for either side to save.
    char* Trimmed() const;
    char* UpperCased() const;

    struct TStrRec {
        int RefCount;
        int Length;
        int Capacity;   // of a block larger than the size classes
        int SizeClass;  // of its block, which the run-time package alone reads
    };
    TStrRec* Rec() const noexcept { return reinterpret_cast<TStrRec*>(Data) - 1; }
    void AddRef() const noexcept {
        if (Data) ++Rec()->RefCount;
    }
    void Release() noexcept {
        if (Data && --Rec()->RefCount == 0) FreeText(Data);
        Data = nullptr;
    }
    static void FreeText(char* Text) noexcept;
    // The run-time package's own helpers: not exported, so that its calls to
    // them are direct and can be inlined.
    static constexpr int ShortText = 32;  // made without a call when a block is kept for it
    VCL_INTERNAL static char* InitText(void* Block, int Length, int Capacity,
                                                        std::size_t Class) noexcept;
    VCL_INTERNAL static char* NewText(int Length, int Capacity);
    VCL_INTERNAL static char* KeptText(int Length) noexcept;
    VCL_INTERNAL int Room() const noexcept;  // the characters its buffer holds
    VCL_INTERNAL static char* CopyText(const char* Src, int Length);
    VCL_INTERNAL static char* ShortCopy(const char* Src, int Length);
    VCL_INTERNAL [[gnu::noinline]] static char* AnyCopy(const char* Src, int Length);
    VCL_INTERNAL static AnsiString Copy(const char* Src, int Length);
    VCL_INTERNAL [[gnu::noinline]] char* UpperCasedFrom(std::size_t Kept) const;
    VCL_INTERNAL int Find(const char* SubStr, std::size_t SubLength) const noexcept;
    VCL_INTERNAL void Append(const char* Src, int Count);
    VCL_INTERNAL AnsiString Part(int Index, int Count) const;
    VCL_INTERNAL static AnsiString Join(const char* Lhs, int LhsLength, const char* Rhs,
                                                         int RhsLength);
    VCL_INTERNAL [[gnu::noinline]] static AnsiString JoinAny(const char* Lhs, int LhsLength,
                                                                           const char* Rhs, int RhsLength);

    char* Data;  // the characters; the record lies just before them
};

// The root of the class hierarchy.
class VCL_PACKAGE TObject {
public:
    TObject() noexcept = default;
    TObject(const TObject&) noexcept = default;
    TObject& operator=(const TObject&) noexcept = default;
    virtual ~TObject();
    // The name of the object's most derived class, without namespaces.
    AnsiString ClassName() const;
};

// One entry of a module's table of exported names (see PACKAGE_EXPORT).
struct alignas(16) TPackageExport {
    const char* Name;
    const void* Address;
};

// One row of a unit table: the unit's initialization and finalization entry.
struct PackageUnitEntry {
    void (*Init)();
    void (*FInit)();
};

// A unit table: UnitCount rows in the order of initialization.
struct PackageInfoTable {
    int UnitCount;
    const PackageUnitEntry* UnitInfo;
};

// Runs the table's initialization entries in order. All or nothing: when an
// entry fails, the rows before it are finalized again, in reverse, and the
// failure goes on.
VCL_PACKAGE void PackageLoad(const PackageInfoTable* Table);
// Runs the table's finalization entries in reverse order. Every row runs even
// when one fails; afterwards the first failure goes on.
VCL_PACKAGE void PackageUnload(const PackageInfoTable* Table);

class TUnitCounter;

// Watches the unit tables that PackageLoad and PackageUnload run and the unit
// counters that their entries move, for a tool that reports what a load did.
// None is set unless a program sets one; it must not throw.
class TUnitTableObserver {
public:
    virtual void RowStarting(const PackageInfoTable& Table, int Row, bool Initializing) noexcept = 0;
    virtual void CounterMoved(const TUnitCounter& Counter, int Before, int After) noexcept = 0;
    virtual void RowEnded(const PackageInfoTable& Table, int Row, bool Initializing, bool Failed) noexcept = 0;

protected:
    ~TUnitTableObserver() = default;
};

extern VCL_PACKAGE TUnitTableObserver* UnitTableObserver;

// The counter kept by every unit's entries. Initialization counts down and
// reports the first outstanding one; finalization counts up and reports the
// end of the last one. The counter wraps instead of overflowing.
class TUnitCounter {
public:
    bool Initialize() noexcept {
        const int Before = Count;
        Count = static_cast<int>(static_cast<unsigned>(Count) - 1u);
        if (UnitTableObserver) UnitTableObserver->CounterMoved(*this, Before, Count);
        return Before == 0;
    }
    bool Finalize() noexcept {
        const int Before = Count;
        Count = static_cast<int>(static_cast<unsigned>(Count) + 1u);
        if (UnitTableObserver) UnitTableObserver->CounterMoved(*this, Before, Count);
        return Before == -1;
    }
    int Value() const noexcept { return Count; }

private:
    int Count = 0;
};

// An entry of the list of the modules loaded in the process.
struct TLibModule {
    TLibModule* Next;  // the next entry, null after the last
    HINST Instance;    // the module's handle, given by RegisterModule
    HINST CodeInstance;
    HINST DataInstance;
    HINST ResInstance;
    // What the module's start-up code declares about it before registering:
    const TPackageExport* ExportsBegin;
    const TPackageExport* ExportsEnd;
    const unsigned char* ResourcesBegin;
    const unsigned char* ResourcesEnd;
    const PackageInfoTable* Units;  // programs only: the units their start-up runs
};

// The head of the module list; the newest module comes first.
extern VCL_PACKAGE TLibModule* LibModuleList;
// Enters a module into the list and gives it its handle.
VCL_PACKAGE void RegisterModule(TLibModule* Module);
VCL_PACKAGE void UnregisterModule(TLibModule* Module);

// The number of the program's main thread, to which everything of the class
// library belongs; compare Windows::GetCurrentThreadId() with it.
extern VCL_PACKAGE const unsigned long MainThreadID;

// The program's command line: ParamStr(0) is the program's file name.
VCL_PACKAGE int ParamCount();
VCL_PACKAGE AnsiString ParamStr(int Index);

}  // namespace System

using namespace System;
