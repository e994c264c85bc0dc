/*
 * Converts code page 1251 text to and from Unicode and upper-cases it byte by byte. ToUnicode
 * defines the mapping and FromUnicode searches that same mapping backwards, so the two directions
 * cannot drift apart. The upper-case table is computed from both at compile time, which leaves one
 * lookup per byte at run time. Nothing here keeps mutable state.
 */
#include "text/Cp1251.hpp"

#include <array>

namespace Vcl {

namespace {

// Bytes 0x80 to 0xBF; 0x98 is unassigned. From 0xC0 on the letters run in
// Unicode order from U+0410.
constexpr char16_t HighHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

constexpr char32_t ToUnicode(unsigned Byte) {
    if (Byte < 0x80) return Byte;
    if (Byte < 0xC0) return HighHalf[Byte - 0x80];
    return 0x0410 + (Byte - 0xC0);
}

// Case distances differ by block: 0x0430 to 0x044F lie 0x20 above their capitals, 0x0450 to 0x045F
// lie 0x50 above, so 0x0451 gives 0x0401.
constexpr char32_t UnicodeUpper(char32_t C) {
    if (C >= U'a' && C <= U'z') return C - 0x20;
    if (C >= 0x0430 && C <= 0x044F) return C - 0x20;
    if (C >= 0x0450 && C <= 0x045F) return C - 0x50;
    if (C == 0x0491) return 0x0490;
    return C;
}

constexpr int FromUnicode(char32_t C) {
    if (C < 0x80) return static_cast<int>(C);
    // Byte 0x98 maps to 0xFFFD as a filler, so that code point is refused; otherwise a real U+FFFD
    // would be encoded as 0x98.
    for (unsigned Byte = 0x80; Byte < 0x100; ++Byte)
        if (ToUnicode(Byte) == C && C != 0xFFFD) return static_cast<int>(Byte);
    return -1;
}

template <char32_t (*Map)(char32_t)>
constexpr std::array<unsigned char, 256> CaseTable() {
    std::array<unsigned char, 256> Table{};
    for (unsigned Byte = 0; Byte < 256; ++Byte) {
        const int Mapped = FromUnicode(Map(ToUnicode(Byte)));
        // A byte whose result has no code page byte maps to itself, as 0x98 does. 0xB8 goes
        // through 0x0451 and 0x0401 to 0xA8.
        Table[Byte] = static_cast<unsigned char>(Mapped < 0 ? Byte : static_cast<unsigned>(Mapped));
    }
    return Table;
}

constexpr auto UpperTable = CaseTable<UnicodeUpper>();

// Writes at most three bytes, so C must stay below 0x10000, as all results of ToUnicode do. 0x20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// Decodes one UTF-8 sequence at Text[I]; returns false for a malformed one.
bool DecodeUtf8(std::string_view Text, std::size_t& I, char32_t& C) {
    const auto Lead = static_cast<unsigned char>(Text[I]);
    int More = 0;
    if (Lead < 0x80) {
        C = Lead;
    } else if ((Lead & 0xE0) == 0xC0) {
        C = Lead & 0x1F;
        More = 1;
    } else if ((Lead & 0xF0) == 0xE0) {
        C = Lead & 0x0F;
        More = 2;
    } else if ((Lead & 0xF8) == 0xF0) {
        C = Lead & 0x07;
        More = 3;
    } else {
        // Stepping over the bad lead byte keeps the caller's loop moving.
        ++I;
        return false;
    }
    ++I;
    for (; More > 0; --More, ++I) {
        if (I >= Text.size() || (static_cast<unsigned char>(Text[I]) & 0xC0) != 0x80) return false;
        C = (C << 6) | (static_cast<unsigned char>(Text[I]) & 0x3F);
    }
    return true;
}

}  // namespace

char32_t Cp1251ToUnicode(unsigned char Byte) noexcept { return ToUnicode(Byte); }

int UnicodeToCp1251(char32_t CodePoint) noexcept { return FromUnicode(CodePoint); }

// The index goes through unsigned char because a signed char from 0x80 up would be negative.
char Cp1251UpperCase(char Byte) noexcept { return static_cast<char>(UpperTable[static_cast<unsigned char>(Byte)]); }


bool Cp1251UpperCaseChanges(const char* Text, std::size_t Count) noexcept {
    for (std::size_t I = 0; I < Count; ++I)
        if (UpperTable[static_cast<unsigned char>(Text[I])] != static_cast<unsigned char>(Text[I])) return true;
    return false;
}

// From and To may be equal, since each byte is read before its own position is written.
void Cp1251UpperCaseBytes(const char* From, char* To, std::size_t Count) noexcept {
    for (std::size_t I = 0; I < Count; ++I) To[I] = static_cast<char>(UpperTable[static_cast<unsigned char>(From[I])]);
}

std::string Cp1251ToUtf8(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (char Byte : Text) AppendUtf8(Out, ToUnicode(static_cast<unsigned char>(Byte)));
    return Out;
}

std::u16string Cp1251ToUtf16(std::string_view Text) {
    std::u16string Out;
    Out.reserve(Text.size());
    for (char Byte : Text) Out += static_cast<char16_t>(ToUnicode(static_cast<unsigned char>(Byte)));
    return Out;
}

bool Utf8ToCp1251Exactly(std::string_view Text, std::string& Result) {
    // Text must not view Result, which is emptied before Text is read.
    Result.clear();
    Result.reserve(Text.size());
    bool Exact = true;
    for (std::size_t I = 0; I < Text.size();) {
        char32_t C = 0;
        const int Byte = DecodeUtf8(Text, I, C) ? FromUnicode(C) : -1;
        if (Byte < 0) Exact = false;
        Result += Byte < 0 ? '?' : static_cast<char>(Byte);
    }
    return Exact;
}

std::string Utf8ToCp1251(std::string_view Text) {
    std::string Result;
    Utf8ToCp1251Exactly(Text, Result);
    return Result;
}

}  // namespace Vcl
