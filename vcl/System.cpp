#include "System.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#include "Sysutils.hpp"
#include "platform/Runtime.hpp"
#include "text/Cp1251.hpp"

namespace System {

namespace {

bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= ' '; }

[[noreturn, gnu::cold, gnu::noinline]] void RaiseTooLong() {
    throw Sysutils::ERangeError("Text too long: " + Sysutils::IntToStr(INT_MAX - 64) + " characters at most");
}

int CheckedLength(std::size_t Length) {
    if (Length > static_cast<std::size_t>(INT_MAX - 64)) RaiseTooLong();
    return static_cast<int>(Length);
}

// Copies between texts that do not overlap. Most texts are short, and a call
// of memcpy costs more than copying a few characters in place.
inline void CopyChars(char* To, const char* From, std::size_t Count) noexcept {
    if (Count > 16) {
        std::memcpy(To, From, Count);
    } else if (Count >= 8) {
        std::uint64_t Head, Tail;
        std::memcpy(&Head, From, 8);
        std::memcpy(&Tail, From + Count - 8, 8);
        std::memcpy(To, &Head, 8);
        std::memcpy(To + Count - 8, &Tail, 8);
    } else if (Count >= 4) {
        std::uint32_t Head, Tail;
        std::memcpy(&Head, From, 4);
        std::memcpy(&Tail, From + Count - 4, 4);
        std::memcpy(To, &Head, 4);
        std::memcpy(To + Count - 4, &Tail, 4);
    } else {
        for (std::size_t I = 0; I < Count; ++I) To[I] = From[I];
    }
}

// Text blocks that the main thread freed, kept for its next texts. Nearly
// every text is made and dropped there, and for a short one malloc and free
// cost more than all the rest. Blocks come in sizes of 16-byte steps (less the
// 8 bytes that malloc adds to each), so that a kept block fits any text of its
// size and takes no more of the heap than the text's own size would. Other
// threads, larger texts and the sanitizers' builds (which watch every block)
// use the heap alone.
class TBlockCache {
public:
    static constexpr std::size_t Step = 16;
    static constexpr std::size_t Overhead = 8;
    static constexpr std::size_t Largest = 1048;  // a 1 KiB text with its header
    static constexpr int MostOfOneSize = 8;
    static constexpr std::size_t MostBytes = 16384;

    static std::size_t Rounded(std::size_t Bytes) noexcept {
        return ((Bytes + Overhead + Step - 1) & ~(Step - 1)) - Overhead;
    }

    void* Take(std::size_t Size) noexcept {
        if (!Enabled || !Vcl::Platform::OnMainThread()) return nullptr;
        const std::size_t Bin = (Size + Overhead) / Step;
        TFree* Block = Heads[Bin];
        if (!Block) return nullptr;
        Heads[Bin] = Block->Next;
        --Counts[Bin];
        KeptBytes -= Size;
        return Block;
    }

    bool Keep(void* Block, std::size_t Size) noexcept {
        if (!Enabled || (Size + Overhead) % Step != 0 || Size > Largest || !Vcl::Platform::OnMainThread()) return false;
        const std::size_t Bin = (Size + Overhead) / Step;
        if (Counts[Bin] >= MostOfOneSize || KeptBytes + Size > MostBytes) return false;
        TFree* Free = static_cast<TFree*>(Block);
        Free->Next = Heads[Bin];
        Heads[Bin] = Free;
        ++Counts[Bin];
        KeptBytes += Size;
        return true;
    }

private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool Enabled = false;
#else
    static constexpr bool Enabled = true;
#endif
    struct TFree {
        TFree* Next;
    };
    TFree* Heads[(Largest + Overhead) / Step + 1] = {};
    int Counts[(Largest + Overhead) / Step + 1] = {};
    std::size_t KeptBytes = 0;
};

// Never destroyed: texts are released until the very end of the process.
TBlockCache Blocks;

}  // namespace

// A small text's block is rounded up to its size step and all of it is room
// for the text, so that the capacity tells the block's size when it is freed.
inline char* AnsiString::NewText(int Length, int Capacity) {
    std::size_t Size = sizeof(TStrRec) + static_cast<std::size_t>(Capacity) + 1;
    void* Block = nullptr;
    if (Size <= TBlockCache::Largest) {
        Size = TBlockCache::Rounded(Size);
        Capacity = static_cast<int>(Size - sizeof(TStrRec) - 1);
        Block = Blocks.Take(Size);
    }
    if (!Block) Block = ::operator new(Size);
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
    TStrRec* Header = reinterpret_cast<TStrRec*>(Text) - 1;
    if (Blocks.Keep(Header, sizeof(TStrRec) + static_cast<std::size_t>(Header->Capacity) + 1)) return;
    ::operator delete(Header);
}

// A buffer of its own holding exactly these characters.
char* AnsiString::CopyText(const char* Src, int Length) {
    char* Text = NewText(Length, Length);
    CopyChars(Text, Src, static_cast<std::size_t>(Length));
    return Text;
}

AnsiString::AnsiString(const char* Src) : Data(nullptr) {
    if (!Src) return;
    const int Length = CheckedLength(std::strlen(Src));
    if (Length > 0) Data = CopyText(Src, Length);
}

AnsiString::AnsiString(const char* Src, int Length) : Data(nullptr) {
    if (Src && Length > 0) Data = CopyText(Src, CheckedLength(static_cast<std::size_t>(Length)));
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
    CopyChars(Text, Data, static_cast<std::size_t>(OldLength));
    CopyChars(Text + OldLength, Src, static_cast<std::size_t>(Count));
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

// Both sides in one new buffer: one allocation, whichever side is a literal.
AnsiString AnsiString::Join(const char* Lhs, int LhsLength, const char* Rhs, int RhsLength) {
    AnsiString Result;
    const int Length = CheckedLength(static_cast<std::size_t>(LhsLength) + static_cast<std::size_t>(RhsLength));
    if (Length == 0) return Result;
    Result.Data = NewText(Length, Length);
    CopyChars(Result.Data, Lhs, static_cast<std::size_t>(LhsLength));
    CopyChars(Result.Data + LhsLength, Rhs, static_cast<std::size_t>(RhsLength));
    return Result;
}

AnsiString operator+(const AnsiString& Lhs, const AnsiString& Rhs) {
    if (Lhs.IsEmpty()) return Rhs;
    if (Rhs.IsEmpty()) return Lhs;
    return AnsiString::Join(Lhs.Data, Lhs.Length(), Rhs.Data, Rhs.Length());
}

AnsiString operator+(const AnsiString& Lhs, const char* Rhs) {
    const int RhsLength = Rhs ? CheckedLength(std::strlen(Rhs)) : 0;
    if (RhsLength == 0) return Lhs;
    return AnsiString::Join(Lhs.c_str(), Lhs.Length(), Rhs, RhsLength);
}

AnsiString operator+(const char* Lhs, const AnsiString& Rhs) {
    const int LhsLength = Lhs ? CheckedLength(std::strlen(Lhs)) : 0;
    if (LhsLength == 0) return Rhs;
    return AnsiString::Join(Lhs, LhsLength, Rhs.c_str(), Rhs.Length());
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

AnsiString AnsiString::Part(int Index, int Count) const {
    if (Index < 1 || Index > Length() || Count <= 0) return AnsiString();
    const int Available = Length() - Index + 1;
    const int Taken = std::min(Count, Available);
    if (Taken == Length()) return *this;
    AnsiString Result;
    Result.Data = CopyText(Data + Index - 1, Taken);
    return Result;
}

AnsiString AnsiString::SubString(int Index, int Count) const { return Part(Index, Count); }

AnsiString AnsiString::TrimLeft() const {
    int First = 0;
    while (First < Length() && IsBlankOrControl(Data[First])) ++First;
    return Part(First + 1, Length() - First);
}

AnsiString AnsiString::TrimRight() const {
    int Last = Length();
    while (Last > 0 && IsBlankOrControl(Data[Last - 1])) --Last;
    return Part(1, Last);
}

AnsiString AnsiString::Trim() const {
    int First = 0;
    int Last = Length();
    while (First < Last && IsBlankOrControl(Data[First])) ++First;
    while (Last > First && IsBlankOrControl(Data[Last - 1])) --Last;
    return Part(First + 1, Last - First);
}

AnsiString AnsiString::UpperCase() const {
    if (IsEmpty()) return AnsiString();
    AnsiString Result;
    Result.Data = CopyText(Data, Length());
    for (int I = 0; I < Length(); ++I) Result.Data[I] = Vcl::Cp1251UpperCase(Data[I]);
    return Result;
}

AnsiString AnsiString::LowerCase() const {
    if (IsEmpty()) return AnsiString();
    AnsiString Result;
    Result.Data = CopyText(Data, Length());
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
    CopyChars(Text, Data, static_cast<std::size_t>(Kept));
    std::memset(Text + Kept, 0, static_cast<std::size_t>(NewLength - Kept));
    Release();
    Data = Text;
}

TObject::~TObject() = default;

AnsiString TObject::ClassName() const {
    const AnsiString Name(Vcl::Platform::TypeName(typeid(*this)).c_str());
    // Only the class's own name: "Stdctrls::TButton" is a TButton.
    for (int P = Name.Length(); P >= 1; --P)
        if (Name[P] == ':') return Name.SubString(P + 1, Name.Length() - P);
    return Name;
}

TUnitTableObserver* UnitTableObserver = nullptr;

namespace {

// Runs one entry of a row, as the observer sees it.
void RunEntry(const PackageInfoTable& Table, int Row, bool Initializing) {
    void (*const Entry)() = Initializing ? Table.UnitInfo[Row].Init : Table.UnitInfo[Row].FInit;
    if (!Entry) return;
    TUnitTableObserver* const Observer = UnitTableObserver;
    if (!Observer) return Entry();
    Observer->RowStarting(Table, Row, Initializing);
    try {
        Entry();
    } catch (...) {
        Observer->RowEnded(Table, Row, Initializing, true);
        throw;
    }
    Observer->RowEnded(Table, Row, Initializing, false);
}

}  // namespace

void PackageLoad(const PackageInfoTable* Table) {
    if (!Table) return;
    int Done = 0;
    try {
        for (; Done < Table->UnitCount; ++Done) RunEntry(*Table, Done, true);
    } catch (...) {
        // Undo the rows that ran, so that a failed load moves no counter.
        while (Done-- > 0) {
            try {
                RunEntry(*Table, Done, false);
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
            RunEntry(*Table, Row, false);
        } catch (...) {
            if (!First) First = std::current_exception();
        }
    }
    if (First) std::rethrow_exception(First);
}

}  // namespace System
