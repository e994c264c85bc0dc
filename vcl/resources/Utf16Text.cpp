/*
 * Decodes zero-terminated UTF-16LE bytes into a string, in two passes: the first assembles the
 * units and checks the terminator, the second checks that surrogates are paired. Text is emptied
 * on failure.
 */
#include "Utf16Text.hpp"

namespace Vcl {

namespace {

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

}  // namespace

TProblem ReadUtf16Text(const unsigned char* Data, std::size_t Size, std::u16string& Text) {
    Text.clear();
    auto Fail = [&](const char* Why) -> TProblem {
        Text.clear();
        return TProblem(Why);
    };
    if (!Data || Size < 2) return Fail("the text is shorter than its terminating zero");
    if (Size % 2 != 0) return Fail("the text has an odd number of bytes");
    // Includes the terminator: 6 bytes are 3 units, two characters and the zero. Two zero bytes
    // alone give a valid empty text.
    const std::size_t Units = Size / 2;
    Text.reserve(Units - 1);
    for (std::size_t I = 0; I < Units; ++I) {
        const auto C = static_cast<char16_t>(Data[2 * I] | Data[2 * I + 1] << 8);
        if (C == 0) {
            if (I != Units - 1) return Fail("the text has a zero character before its end");
            break;
        }
        if (I == Units - 1) return Fail("the text has no terminating zero");
        Text.push_back(C);
    }
    for (std::size_t I = 0; I < Text.size(); ++I) {
        // Skips the low half of a pair, so a low surrogate met at the top of the loop has no high
        // one before it.
        if (IsHighSurrogate(Text[I]) && I + 1 < Text.size() && IsLowSurrogate(Text[I + 1]))
            ++I;
        else if (IsHighSurrogate(Text[I]) || IsLowSurrogate(Text[I]))
            return Fail("the text has an unpaired surrogate");
    }
    return TProblem();
}

}  // namespace Vcl
