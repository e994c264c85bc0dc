// Code page 1251, the code page of every text of the class library, and its
// way to Unicode where texts meet the screen or the file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Vcl {

char32_t Cp1251ToUnicode(unsigned char Byte) noexcept;
// The code page 1251 byte of a code point, or -1 when the code page lacks it.
int UnicodeToCp1251(char32_t CodePoint) noexcept;
char Cp1251UpperCase(char Byte) noexcept;
char Cp1251LowerCase(char Byte) noexcept;
// A number of bytes from the start of Text that upper-casing leaves as they
// are: Count when it changes none.
std::size_t Cp1251UpperCaseKept(const char* Text, std::size_t Count) noexcept;
// Count bytes of From upper-cased into To.
void Cp1251UpperCase(const char* From, char* To, std::size_t Count) noexcept;

std::string Cp1251ToUtf8(std::string_view Text);
std::u16string Cp1251ToUtf16(std::string_view Text);
// Characters that the code page lacks, and bytes that are no UTF-8, become '?'.
std::string Utf8ToCp1251(std::string_view Text);
// False when some character has no byte in the code page or the text is no UTF-8.
bool Utf8ToCp1251Exactly(std::string_view Text, std::string& Result);

}  // namespace Vcl
