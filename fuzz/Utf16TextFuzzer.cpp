// The reader of UTF-16 texts (DESCRIPTION): a text it takes is every unit of
// the input but the terminating zero, none of them zero, surrogates paired.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.hpp"
#include "resources/Utf16Text.hpp"

using namespace Vcl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::u16string Text;
    if (ReadUtf16Text(Data, Size, Text)) {
        FUZZ_CHECK(Text.empty());
        return 0;
    }
    FUZZ_CHECK(Size % 2 == 0 && Text.size() == Size / 2 - 1);
    FUZZ_CHECK(Data[Size - 1] == 0 && Data[Size - 2] == 0);
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const char16_t C = Text[I];
        FUZZ_CHECK(C != 0 && C == static_cast<char16_t>(Data[2 * I] | Data[2 * I + 1] << 8));
        if (C >= 0xD800 && C <= 0xDBFF) {
            FUZZ_CHECK(I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF);
            ++I;
        } else {
            FUZZ_CHECK(C < 0xDC00 || C > 0xDFFF);
        }
    }
    return 0;
}
