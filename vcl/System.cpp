#include "System.hpp"

#include <algorithm>
#include <array>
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
    if (Length > static_cast<std::size_t>(INT_MAX - 64)) [[unlikely]]
        RaiseTooLong();
    return static_cast<int>(Length);
}

// Copies between texts that do not overlap. Most texts are short, and a call
// of memcpy costs more than copying a few characters in place; the shortest
// come first, so that they take no jump on the way.
inline void CopyChars(char* To, const char* From, std::size_t Count) noexcept {
    if (Count - 4 <= 4) [[likely]] {  // 4 to 8: the unsigned difference wraps below 4
        std::uint32_t Head, Tail;
        std::memcpy(&Head, From, 4);
        std::memcpy(&Tail, From + Count - 4, 4);
        std::memcpy(To, &Head, 4);
        std::memcpy(To + Count - 4, &Tail, 4);
    } else if (Count - 9 <= 7) {  // 9 to 16
        std::uint64_t Head, Tail;
        std::memcpy(&Head, From, 8);
        std::memcpy(&Tail, From + Count - 8, 8);
        std::memcpy(To, &Head, 8);
        std::memcpy(To + Count - 8, &Tail, 8);
    } else if (Count < 4) {
        if (Count >= 2) {
            std::uint16_t Head, Tail;
            std::memcpy(&Head, From, 2);
            std::memcpy(&Tail, From + Count - 2, 2);
            std::memcpy(To, &Head, 2);
            std::memcpy(To + Count - 2, &Tail, 2);
        } else if (Count == 1) {
            *To = *From;
        }
    } else if (Count <= 32) {
        char Head[16], Tail[16];
        std::memcpy(Head, From, 16);
        std::memcpy(Tail, From + Count - 16, 16);
        std::memcpy(To, Head, 16);
        std::memcpy(To + Count - 16, Tail, 16);
    } else if (Count <= 64) {
        char Head[32], Tail[32];
        std::memcpy(Head, From, 32);
        std::memcpy(Tail, From + Count - 32, 32);
        std::memcpy(To, Head, 32);
        std::memcpy(To + Count - 32, Tail, 32);
    } else {
        std::memcpy(To, From, Count);
    }
}

// The length of a zero-terminated text. Most are short literals, for which a
// call of strlen costs more than counting.
inline std::size_t CStringLength(const char* Text) noexcept {
    for (std::size_t I = 0; I < 16; ++I)
        if (Text[I] == '\0') return I;
    return 16 + std::strlen(Text + 16);
}

// Blocks of texts up to 1 KiB come in size classes of 16-byte steps, less
// the 8 bytes that malloc adds to each, whichever thread makes them, so that
// a freed block fits any text of its class and takes no more of the heap
// than the text's own size would. A text's header keeps its block's class.
constexpr std::size_t Step = 16;
constexpr std::size_t Overhead = 8;
constexpr std::size_t Largest = 1048;  // a 1 KiB text with its header
constexpr std::size_t SizeClasses = (Largest + Overhead) / Step + 1;

// The size class of a block of at least Bytes bytes, and its size.
constexpr std::size_t SizeClass(std::size_t Bytes) noexcept { return (Bytes + Overhead + Step - 1) / Step; }
constexpr std::size_t ClassSize(std::size_t Class) noexcept { return Class * Step - Overhead; }

// Text blocks that the main thread freed, kept for its next texts. Nearly
// every text is made and dropped there, and for a short one malloc and free
// cost more than all the rest. Other threads share nothing with it: they use
// the heap alone, and a block that one thread made may be freed by any. The
// sanitizers' builds, which watch every block, use the heap alone too.
// One block waits apart from the lists, in a slot that names it while its
// text lives: a text made and dropped over and over takes and gives back that
// same block, and the slot's address is read, not written, on the way, so that
// the next text does not wait on the release of the last one, which some
// processors forward slowly from a store to a load.
class TBlockCache {
public:
    void* Take(std::size_t Class) noexcept {
        if (void* const Block = TakeWaiting(Class)) [[likely]]
            return Block;
        return TakeListed(Class);
    }

    // The slot's block when it waits and is of the class; it still has the
    // header of its last text, and so its class.
    void* TakeWaiting(std::size_t Class) noexcept {
        if (!Enabled || !Vcl::Platform::OnMainThread()) [[unlikely]]
            return nullptr;
        if (SlotWaitsOfClass != Class) [[unlikely]]
            return nullptr;
        SlotWaitsOfClass = 0;
        if (!Slot) __builtin_unreachable();  // a waiting slot holds a block
        return Slot;
    }

    void* TakeListed(std::size_t Class) noexcept {
        if (!Enabled || !Vcl::Platform::OnMainThread()) return nullptr;
        TFree* const Block = Heads[Class];
        if (Block == &Bottom) return nullptr;
        Heads[Class] = Block->Next;
        return Block;
    }

    // Keeps the block; gives what goes back to the heap instead, or null: the
    // block itself when it is not kept, the one that it moves out of the slot
    // when that one's list is full.
    void* Keep(void* Block, std::size_t Class) noexcept {
        if (!Enabled || !Vcl::Platform::OnMainThread()) [[unlikely]]
            return Block;
        // The slot's own block back. Its class is compared too: a block that
        // another thread gave back to the heap may come back from it larger
        // or smaller, at the same address.
        if (Block != Slot || Class != SlotClass) [[unlikely]]
            return KeepInSlot(Block, Class);
        SlotWaitsOfClass = Class;
        return nullptr;
    }

private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool Enabled = false;
#else
    static constexpr bool Enabled = true;
#endif
    // Fewer blocks of the larger classes: about 40 KiB at most in all, and
    // the slot's. None of class 0, the blocks larger than the classes.
    static constexpr auto MostOfClass = [] {
        std::array<unsigned char, SizeClasses> Most{};
        for (std::size_t Class = 1; Class < SizeClasses; ++Class) Most[Class] = Class < 32 ? 32 / Class : 1;
        return Most;
    }();
    // A kept block, with the number of blocks of its list from it down; no
    // count of the cache's own is written, so that taking a block and
    // keeping it again move nothing but the list. Every list ends in Bottom,
    // of depth 0, which is never taken.
    struct TFree {
        TFree* Next;
        std::size_t Depth;
    };
    static_assert(sizeof(TFree) <= ClassSize(2), "the smallest block holds a kept block's links");
    bool Push(void* Block, std::size_t Class) noexcept {
        TFree* const Below = Heads[Class];
        const std::size_t Depth = Below->Depth + 1;
        if (Depth > MostOfClass[Class]) return false;
        TFree* const Free = static_cast<TFree*>(Block);
        Free->Next = Below;
        Free->Depth = Depth;
        Heads[Class] = Free;
        return true;
    }
    // Another block of a size class takes the slot; the one that waited there
    // goes to its list, so that the slot is never held by a size that is no
    // longer made. One whose text still lives is that text's alone.
    [[gnu::noinline]] void* KeepInSlot(void* Block, std::size_t Class) noexcept {
        if (Class == 0) return Block;
        void* const Gone = SlotWaitsOfClass && !Push(Slot, SlotClass) ? Slot : nullptr;
        Slot = Block;
        SlotClass = SlotWaitsOfClass = Class;
        return Gone;
    }
    TFree* Heads[SizeClasses];
    void* Slot = nullptr;  // of the size class SlotClass; its text's while it lives
    std::size_t SlotClass = 0;
    std::size_t SlotWaitsOfClass = 0;  // SlotClass while the slot's block is free, else 0
    TFree Bottom = {nullptr, 0};

public:
    constexpr TBlockCache() noexcept : Heads{} {
        for (TFree*& Head : Heads) Head = &Bottom;
    }
};

// Made before any code runs and never destroyed: texts are made from the
// first static initializer on and released until the very end of the process.
constinit TBlockCache Blocks;

[[gnu::noinline]] void* HeapBlock(std::size_t Size) { return ::operator new(Size); }

}  // namespace

// A new text's header in Block, of the size class Class (0: larger). A block
// of a size class is all room for its text, which its class tells (Room):
// only a larger block's header keeps its capacity.
inline char* AnsiString::InitText(void* Block, int Length, int Capacity, std::size_t Class) noexcept {
    auto* Header = static_cast<TStrRec*>(Block);
    Header->RefCount = 1;
    Header->Length = Length;
    if (Class == 0) Header->Capacity = Capacity;
    Header->SizeClass = static_cast<int>(Class);
    char* Text = reinterpret_cast<char*>(Header + 1);
    Text[Length] = '\0';
    return Text;
}

// A small text's block is rounded up to its size class and all of it is room
// for the text.
inline char* AnsiString::NewText(int Length, int Capacity) {
    const std::size_t Size = sizeof(TStrRec) + static_cast<std::size_t>(Capacity) + 1;
    if (Size > Largest) return InitText(HeapBlock(Size), Length, Capacity, 0);
    const std::size_t Class = SizeClass(Size);
    void* Block = Blocks.Take(Class);
    if (!Block) Block = HeapBlock(ClassSize(Class));
    return InitText(Block, Length, 0, Class);
}

inline int AnsiString::Room() const noexcept {
    const std::size_t Class = static_cast<std::size_t>(Rec()->SizeClass);
    return Class ? static_cast<int>(ClassSize(Class) - sizeof(TStrRec) - 1) : Rec()->Capacity;
}

// A short text in a kept block, with no call on the way; null when none is
// kept. Length is at most ShortText.
inline char* AnsiString::KeptText(int Length) noexcept {
    const std::size_t Class = SizeClass(sizeof(TStrRec) + static_cast<std::size_t>(Length) + 1);
    if (void* const Block = Blocks.TakeWaiting(Class)) [[likely]] {
        // Its header's class is already this one.
        auto* const Header = static_cast<TStrRec*>(Block);
        Header->RefCount = 1;
        Header->Length = Length;
        char* const Text = reinterpret_cast<char*>(Header + 1);
        Text[Length] = '\0';
        return Text;
    }
    void* const Block = Blocks.TakeListed(Class);
    return Block ? InitText(Block, Length, 0, Class) : nullptr;
}

void AnsiString::FreeText(char* Text) noexcept {
    TStrRec* const Header = reinterpret_cast<TStrRec*>(Text) - 1;
    if (void* const Gone = Blocks.Keep(Header, static_cast<std::size_t>(Header->SizeClass))) [[unlikely]]
        ::operator delete(Gone);
}

// A buffer of its own holding exactly these characters.
inline char* AnsiString::CopyText(const char* Src, int Length) {
    char* Text = NewText(Length, Length);
    CopyChars(Text, Src, static_cast<std::size_t>(Length));
    return Text;
}

// A buffer of its own for Length >= 1 characters. A short text takes a kept
// block without a call; anything else goes the long way, which its callers
// reach with a jump and pay nothing for on the short way.
inline char* AnsiString::ShortCopy(const char* Src, int Length) {
    if (static_cast<unsigned>(Length) <= ShortText) {
        if (char* Text = KeptText(Length)) {
            CopyChars(Text, Src, static_cast<std::size_t>(Length));
            return Text;
        }
    }
    return AnyCopy(Src, Length);
}

char* AnsiString::AnyCopy(const char* Src, int Length) { return CopyText(Src, Length); }

inline AnsiString AnsiString::Copy(const char* Src, int Length) {
    AnsiString Result;
    Result.Data = ShortCopy(Src, Length);
    return Result;
}

AnsiString::AnsiString(const char* Src) : Data(nullptr) {
    if (!Src) return;
    const int Length = CheckedLength(CStringLength(Src));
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
    Data = CopyText(P, static_cast<int>(End - P));
}

// Appends in place when this text owns its buffer and the buffer has room;
// otherwise moves to a new buffer with room to grow.
void AnsiString::Append(const char* Src, int Count) {
    if (Count <= 0) return;
    const int OldLength = Length();
    const int NewLength = CheckedLength(static_cast<std::size_t>(OldLength) + static_cast<std::size_t>(Count));
    if (Data && Rec()->RefCount == 1 && Room() >= NewLength) {
        // Src may lie inside this very text, but not where it grows.
        CopyChars(Data + OldLength, Src, static_cast<std::size_t>(Count));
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
    if (Rhs) Append(Rhs, CheckedLength(CStringLength(Rhs)));
    return *this;
}

AnsiString& AnsiString::operator+=(char Rhs) {
    Append(&Rhs, 1);
    return *this;
}

// Both sides in one new buffer: one allocation, whichever side is a literal.
AnsiString AnsiString::Join(const char* Lhs, int LhsLength, const char* Rhs, int RhsLength) {
    if (static_cast<unsigned>(LhsLength) <= ShortText / 2 && static_cast<unsigned>(RhsLength) <= ShortText / 2) {
        if (char* Text = KeptText(LhsLength + RhsLength)) {
            CopyChars(Text, Lhs, static_cast<std::size_t>(LhsLength));
            CopyChars(Text + LhsLength, Rhs, static_cast<std::size_t>(RhsLength));
            AnsiString Result;
            Result.Data = Text;
            return Result;
        }
    }
    return JoinAny(Lhs, LhsLength, Rhs, RhsLength);
}

AnsiString AnsiString::JoinAny(const char* Lhs, int LhsLength, const char* Rhs, int RhsLength) {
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
    const int RhsLength = Rhs ? CheckedLength(CStringLength(Rhs)) : 0;
    if (RhsLength == 0) return Lhs;
    return AnsiString::Join(Lhs.c_str(), Lhs.Length(), Rhs, RhsLength);
}

AnsiString operator+(const char* Lhs, const AnsiString& Rhs) {
    const int LhsLength = Lhs ? CheckedLength(CStringLength(Lhs)) : 0;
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
        throw Sysutils::ERangeError("Character index " + Sysutils::IntToStr(Index) + " outside the text of length " +
                                    Sysutils::IntToStr(Length()));
    return Data[Index - 1];
}

int AnsiString::Pos(const AnsiString& SubStr) const noexcept { return Find(SubStr.c_str(), SubStr.Length()); }

int AnsiString::Pos(const char* SubStr) const noexcept {
    if (!SubStr) return 0;
    return Find(SubStr, SubStr[0] != '\0' && SubStr[1] == '\0' ? 1 : CStringLength(SubStr));
}

int AnsiString::Find(const char* SubStr, std::size_t SubLength) const noexcept {
    if (SubLength == 0 || SubLength > static_cast<std::size_t>(Length())) return 0;
    const char* const Begin = Data;
    const char* const End = Begin + Length();
    const char* Found;
    if (SubLength == 1 && Length() <= 32) {
        // A short text is searched in place, a word at a time where it has
        // eight characters: a call of memchr costs more.
        const char Wanted = *SubStr;
        const std::size_t Count = static_cast<std::size_t>(Length());
        std::size_t At = 0;
        if (Count >= 8) {
            using namespace Vcl::Cp1251Words;
            // A byte equal to Wanted becomes zero; a zero byte borrows its high bit.
            const auto HasWanted = [Wanted](const char* Word) {
                const std::uint64_t Match = Load(Word) ^ EveryByte(static_cast<unsigned char>(Wanted));
                return ((Match - EveryByte(0x01)) & ~Match & EveryByte(0x80)) != 0;
            };
            while (At + 8 < Count && !HasWanted(Begin + At)) At += 8;
            if (At + 8 >= Count) {
                At = Count - 8;
                if (!HasWanted(Begin + At)) return 0;
            }
        }
        for (Found = Begin + At; Found != End && *Found != Wanted; ++Found) {
        }
        if (Found == End) return 0;
    } else if (SubLength == 1) {
        Found = static_cast<const char*>(std::memchr(Begin, *SubStr, static_cast<std::size_t>(Length())));
        if (!Found) return 0;
    } else {
        Found = std::search(Begin, End, SubStr, SubStr + SubLength);
        if (Found == End) return 0;
    }
    return static_cast<int>(Found - Begin) + 1;
}

AnsiString AnsiString::Part(int Index, int Count) const {
    if (Index < 1 || Index > Length() || Count <= 0) return AnsiString();
    const int Available = Length() - Index + 1;
    const int Taken = std::min(Count, Available);
    if (Taken == Length()) return *this;
    return Copy(Data + Index - 1, Taken);
}

AnsiString AnsiString::SubString(int Index, int Count) const { return Part(Index, Count); }

char* AnsiString::Trimmed() const {
    // A text that has a buffer has a character: the empty text has none.
    if (!Data) [[unlikely]]
        return nullptr;
    const int Length = Rec()->Length;
    // Laid out for a text with blanks to strip, the one that makes a text of
    // its own; runs of blanks are short, so that a loop is seldom gone round twice.
    int First = 0;
    if (IsBlankOrControl(Data[0])) [[likely]] {
        First = 1;
        while (First < Length && IsBlankOrControl(Data[First])) [[unlikely]]++ First;
        if (First == Length) return nullptr;
    }
    // The character at First stays: the scan from the end stops there.
    int Last = Length;
    while (IsBlankOrControl(Data[Last - 1])) --Last;
    const int Taken = Last - First;
    // A text with nothing to strip is the same text.
    if (Taken == Length) {
        AddRef();
        return Data;
    }
    return ShortCopy(Data + First, Taken);
}

// A text that upper-casing leaves as it is keeps its buffer.
char* AnsiString::UpperCased() const {
    const std::size_t Length = static_cast<std::size_t>(this->Length());
    const std::size_t Kept = Vcl::Cp1251UpperCaseKept(Data, Length);
    if (Kept == Length) {
        AddRef();
        return Data;
    }
    return UpperCasedFrom(Kept);
}

// The first Kept characters need no change.
char* AnsiString::UpperCasedFrom(std::size_t Kept) const {
    const std::size_t Length = static_cast<std::size_t>(this->Length());
    char* const Text = NewText(static_cast<int>(Length), static_cast<int>(Length));
    CopyChars(Text, Data, Kept);
    Vcl::Cp1251UpperCase(Data + Kept, Text + Kept, Length - Kept);
    return Text;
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
