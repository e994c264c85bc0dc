#include "System.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#include "Cp1251.hpp"
#include "Sysutils.hpp"

namespace System {

namespace {

bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= ' '; }

int CheckedLength(std::size_t Length) {
    if (Length > static_cast<std::size_t>(INT_MAX - 64))
        throw Sysutils::ERangeError("Text too long: " + Sysutils::IntToStr(INT_MAX - 64) +
                                    " characters at most");
    return static_cast<int>(Length);
}

}  // namespace

char* AnsiString::NewText(int Length, int Capacity) {
    void* Block = ::operator new(sizeof(TStrRec) + static_cast<std::size_t>(Capacity) + 1);
    auto* Header = static_cast<TStrRec*>(Block);
    Header->RefCount = 1;
    Header->Length = Length;
    Header->Capacity = Capacity;
    Header->Reserved = 0;
    char* Text = reinterpret_cast<char*>(Header + 1);
    Text[Length] = '\0';
    return Text;
}

void AnsiString::FreeText(char* Text) noexcept {
    ::operator delete(reinterpret_cast<TStrRec*>(Text) - 1);
}

AnsiString::AnsiString(const char* Src) : Data(nullptr) {
    if (Src) Append(Src, CheckedLength(std::strlen(Src)));
}

AnsiString::AnsiString(const char* Src, int Length) : Data(nullptr) {
    if (Src && Length > 0) Append(Src, Length);
}

AnsiString::AnsiString(int Value) : Data(nullptr) {
    char Digits[12];
    char* End = Digits + sizeof Digits;
    char* P = End;
    // Unsigned arithmetic gives the magnitude of the lowest value too.
    unsigned Magnitude = Value < 0 ? 0u - static_cast<unsigned>(Value) : static_cast<unsigned>(Value);
    do {
        *--P = static_cast<char>('0' + Magnitude % 10);
        Magnitude /= 10;
    } while (Magnitude != 0);
    if (Value < 0) *--P = '-';
    Append(P, static_cast<int>(End - P));
}

// Appends in place when this text owns its buffer and the buffer has room;
// otherwise moves to a new buffer with room to grow.
void AnsiString::Append(const char* Src, int Count) {
    if (Count <= 0) return;
    const int OldLength = Length();
    const int NewLength = CheckedLength(static_cast<std::size_t>(OldLength) + static_cast<std::size_t>(Count));
    if (Data && Rec()->RefCount == 1 && Rec()->Capacity >= NewLength) {
        // Src may lie inside this very text; memmove copes with that.
        std::memmove(Data + OldLength, Src, static_cast<std::size_t>(Count));
        Rec()->Length = NewLength;
        Data[NewLength] = '\0';
        return;
    }
    int Capacity = NewLength;
    if (Data) {
        // A text that has been appended to is likely to be appended to again.
        const long long Grown = static_cast<long long>(OldLength) + OldLength / 2;
        Capacity = static_cast<int>(std::min<long long>(std::max<long long>(Grown, NewLength), INT_MAX - 64));
    }
    char* Text = NewText(NewLength, Capacity);
    if (OldLength) std::memcpy(Text, Data, static_cast<std::size_t>(OldLength));
    std::memcpy(Text + OldLength, Src, static_cast<std::size_t>(Count));
    Release();
    Data = Text;
}

AnsiString& AnsiString::operator+=(const AnsiString& Rhs) {
    if (!Data) return *this = Rhs;
    // Rhs may be this text: take a counted reference first so that it stays.
    const AnsiString Keep(Rhs);
    Append(Keep.c_str(), Keep.Length());
    return *this;
}

AnsiString& AnsiString::operator+=(const char* Rhs) {
    if (Rhs) Append(Rhs, CheckedLength(std::strlen(Rhs)));
    return *this;
}

AnsiString& AnsiString::operator+=(char Rhs) {
    Append(&Rhs, 1);
    return *this;
}

AnsiString operator+(const AnsiString& Lhs, const AnsiString& Rhs) {
    if (Lhs.IsEmpty()) return Rhs;
    if (Rhs.IsEmpty()) return Lhs;
    AnsiString Result;
    const int Length = CheckedLength(static_cast<std::size_t>(Lhs.Length()) + static_cast<std::size_t>(Rhs.Length()));
    Result.Data = AnsiString::NewText(Length, Length);
    std::memcpy(Result.Data, Lhs.Data, static_cast<std::size_t>(Lhs.Length()));
    std::memcpy(Result.Data + Lhs.Length(), Rhs.Data, static_cast<std::size_t>(Rhs.Length()));
    return Result;
}

AnsiString operator+(const AnsiString& Lhs, const char* Rhs) {
    AnsiString Result(Lhs);
    Result += Rhs;
    return Result;
}

AnsiString operator+(const char* Lhs, const AnsiString& Rhs) {
    AnsiString Result(Lhs);
    Result += Rhs;
    return Result;
}

bool operator<(const AnsiString& Lhs, const AnsiString& Rhs) noexcept {
    const int Common = std::min(Lhs.Length(), Rhs.Length());
    const int Order = std::memcmp(Lhs.c_str(), Rhs.c_str(), static_cast<std::size_t>(Common));
    return Order < 0 || (Order == 0 && Lhs.Length() < Rhs.Length());
}

char AnsiString::operator[](int Index) const {
    if (Index < 1 || Index > Length())
        throw Sysutils::ERangeError("Character index " + Sysutils::IntToStr(Index) +
                                    " outside the text of length " + Sysutils::IntToStr(Length()));
    return Data[Index - 1];
}

int AnsiString::Pos(const AnsiString& SubStr) const noexcept {
    if (SubStr.IsEmpty() || SubStr.Length() > Length()) return 0;
    const char* Begin = c_str();
    const char* End = Begin + Length();
    const char* Found = std::search(Begin, End, SubStr.c_str(), SubStr.c_str() + SubStr.Length());
    return Found == End ? 0 : static_cast<int>(Found - Begin) + 1;
}

AnsiString AnsiString::SubString(int Index, int Count) const {
    if (Index < 1 || Index > Length() || Count <= 0) return AnsiString();
    const int Available = Length() - Index + 1;
    const int Taken = std::min(Count, Available);
    if (Taken == Length()) return *this;
    return AnsiString(Data + Index - 1, Taken);
}

AnsiString AnsiString::TrimLeft() const {
    int First = 0;
    while (First < Length() && IsBlankOrControl(Data[First])) ++First;
    return SubString(First + 1, Length() - First);
}

AnsiString AnsiString::TrimRight() const {
    int Last = Length();
    while (Last > 0 && IsBlankOrControl(Data[Last - 1])) --Last;
    return SubString(1, Last);
}

AnsiString AnsiString::Trim() const {
    int First = 0;
    int Last = Length();
    while (First < Last && IsBlankOrControl(Data[First])) ++First;
    while (Last > First && IsBlankOrControl(Data[Last - 1])) --Last;
    return SubString(First + 1, Last - First);
}

AnsiString AnsiString::UpperCase() const {
    if (IsEmpty()) return AnsiString();
    AnsiString Result(Data, Length());
    for (int I = 0; I < Length(); ++I) Result.Data[I] = Vcl::Cp1251UpperCase(Data[I]);
    return Result;
}

AnsiString AnsiString::LowerCase() const {
    if (IsEmpty()) return AnsiString();
    AnsiString Result(Data, Length());
    for (int I = 0; I < Length(); ++I) Result.Data[I] = Vcl::Cp1251LowerCase(Data[I]);
    return Result;
}

void AnsiString::SetLength(int NewLength) {
    if (NewLength <= 0) {
        Release();
        return;
    }
    const int OldLength = Length();
    if (NewLength <= OldLength && Rec()->RefCount == 1) {
        Rec()->Length = NewLength;
        Data[NewLength] = '\0';
        return;
    }
    char* Text = NewText(NewLength, NewLength);
    const int Kept = std::min(OldLength, NewLength);
    if (Kept) std::memcpy(Text, Data, static_cast<std::size_t>(Kept));
    std::memset(Text + Kept, 0, static_cast<std::size_t>(NewLength - Kept));
    Release();
    Data = Text;
}

TObject::~TObject() = default;

AnsiString TObject::ClassName() const {
    const char* Mangled = typeid(*this).name();
    int Status = 0;
    char* Demangled = abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status);
    AnsiString Name(Status == 0 && Demangled ? Demangled : Mangled);
    std::free(Demangled);
    // Only the class's own name: "Stdctrls::TButton" is a TButton.
    for (int P = Name.Length(); P >= 1; --P)
        if (Name[P] == ':') return Name.SubString(P + 1, Name.Length() - P);
    return Name;
}

void PackageLoad(const PackageInfoTable* Table) {
    if (!Table) return;
    int Done = 0;
    try {
        for (; Done < Table->UnitCount; ++Done)
            if (Table->UnitInfo[Done].Init) Table->UnitInfo[Done].Init();
    } catch (...) {
        // Undo the rows that ran, so that a failed load moves no counter.
        while (Done-- > 0) {
            try {
                if (Table->UnitInfo[Done].FInit) Table->UnitInfo[Done].FInit();
            } catch (...) {
            }
        }
        throw;
    }
}

void PackageUnload(const PackageInfoTable* Table) {
    if (!Table) return;
    std::exception_ptr First;
    for (int Row = Table->UnitCount; Row-- > 0;) {
        try {
            if (Table->UnitInfo[Row].FInit) Table->UnitInfo[Row].FInit();
        } catch (...) {
            if (!First) First = std::current_exception();
        }
    }
    if (First) std::rethrow_exception(First);
}

}  // namespace System
