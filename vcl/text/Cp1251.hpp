// Code page 1251, the code page of every text of the class library, and its
// way to Unicode where texts meet the screen or the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Vcl {

char32_t Cp1251ToUnicode(unsigned char Byte) noexcept;
// The code page 1251 byte of a code point, or -1 when the code page lacks it.
int UnicodeToCp1251(char32_t CodePoint) noexcept;
char Cp1251UpperCase(char Byte) noexcept;
// Runs of bytes by the table, one at a time: whether upper-casing changes any
// of them, and the run upper-cased into To.
bool Cp1251UpperCaseChanges(const char* Text, std::size_t Count) noexcept;
void Cp1251UpperCaseBytes(const char* From, char* To, std::size_t Count) noexcept;

namespace Cp1251Words {

// Most names and paths are ASCII, which is upper-cased eight bytes at a time:
// a byte of an ASCII word is a lower-case Latin letter when adding 0x1F sets
// its high bit and adding 0x05 does not; no sum carries into the next byte.
constexpr std::uint64_t EveryByte(unsigned char Byte) noexcept { return 0x0101010101010101ull * Byte; }

inline std::uint64_t Load(const char* At) noexcept {
    std::uint64_t Word;
    std::memcpy(&Word, At, 8);
    return Word;
}

inline bool IsAscii(std::uint64_t Word) noexcept { return (Word & EveryByte(0x80)) == 0; }

// The high bit of every lower-case Latin letter of an ASCII word.
inline std::uint64_t LowerLetters(std::uint64_t Word) noexcept {
    return (Word + EveryByte(0x80 - 'a')) & ~(Word + EveryByte(0x80 - 'z' - 1)) & EveryByte(0x80);
}

inline bool Changes(const char* At) noexcept {
    const std::uint64_t Word = Load(At);
    return IsAscii(Word) ? LowerLetters(Word) != 0 : Cp1251UpperCaseChanges(At, 8);
}

// Eight bytes upper-cased; From and To may be the same.
inline void UpperCase(const char* From, char* To) noexcept {
    const std::uint64_t Word = Load(From);
    if (!IsAscii(Word)) return Cp1251UpperCaseBytes(From, To, 8);
    const std::uint64_t Upper = Word ^ (LowerLetters(Word) >> 2);  // 0x80 >> 2 is the case bit, 0x20
    std::memcpy(To, &Upper, 8);
}

}  // namespace Cp1251Words

// A number of bytes from the start of Text that upper-casing leaves as they
// are: Count when it changes none. A run of eight or more is read a word at a
// time, its last word overlapping the one before it.
inline std::size_t Cp1251UpperCaseKept(const char* Text, std::size_t Count) noexcept {
    if (Count < 8) return Cp1251UpperCaseChanges(Text, Count) ? 0 : Count;
    std::size_t At = 0;
    for (; At + 8 < Count; At += 8)
        if (Cp1251Words::Changes(Text + At)) return At;
    return Cp1251Words::Changes(Text + Count - 8) ? Count - 8 : Count;
}

// Count bytes of From upper-cased into To; upper-casing a byte twice changes
// nothing more, so that the last word may overlap the one before it.
inline void Cp1251UpperCase(const char* From, char* To, std::size_t Count) noexcept {
    if (Count < 8) return Cp1251UpperCaseBytes(From, To, Count);
    for (std::size_t At = 0; At + 8 < Count; At += 8) Cp1251Words::UpperCase(From + At, To + At);
    Cp1251Words::UpperCase(From + Count - 8, To + Count - 8);
}

std::string Cp1251ToUtf8(std::string_view Text);
std::u16string Cp1251ToUtf16(std::string_view Text);
// Characters that the code page lacks, and bytes that are no UTF-8, become '?'.
std::string Utf8ToCp1251(std::string_view Text);
// False when some character has no byte in the code page or the text is no UTF-8.
bool Utf8ToCp1251Exactly(std::string_view Text, std::string& Result);

}  // namespace Vcl
