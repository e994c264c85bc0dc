// The text type and the text routines of Sysutils.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "text/Cp1251.hpp"
#include "Sysutils.hpp"
#include "TestSupport.hpp"

namespace {

// Code page 1251 bytes of some Cyrillic letters, spelled out so that the
// source's own encoding does not matter.
const char* const LowerYo = "\xB8";                          // ё
const char* const UpperYo = "\xA8";                          // Ё
const char* const LowerPrivet = "\xEF\xF0\xE8\xE2\xE5\xF2";  // привет
const char* const UpperPrivet = "\xCF\xD0\xC8\xC2\xC5\xD2";  // ПРИВЕТ

// Passes the length along, so zero bytes inside S survive; the constructor from a plain pointer
// would stop at the first one.
AnsiString Bytes(const std::string& S) { return AnsiString(S.data(), static_cast<int>(S.size())); }

struct TTrimCase {
    std::string In;
    std::string Out;
};

class TrimTest : public testing::TestWithParam<TTrimCase> {};

TEST_P(TrimTest, StripsBlanksAndControlCharactersAtBothEnds) {
    EXPECT_EQ(Trim(Bytes(GetParam().In)), Bytes(GetParam().Out));
}

// Everything up to the space, 0x20, goes, the zero byte included. 0xEF stays: as a signed char it
// is negative, so a signed comparison with the space would strip it too. Literals with 0x7F or
// 0xA0 before an a are split because the hex escape would take the a as another digit.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         testing::Values(TTrimCase{"", ""}, TTrimCase{"   ", ""}, TTrimCase{"\t\r\n", ""},
                                         TTrimCase{"abc", "abc"}, TTrimCase{"  a b  ", "a b"},
                                         TTrimCase{std::string("\0\x01x\x1f", 4), "x"},
                                         TTrimCase{"\x7f"
                                                   "a\x7f",
                                                   "\x7f"
                                                   "a\x7f"},  // DEL is no control character here
                                         TTrimCase{"\xA0"
                                                   "a",
                                                   "\xA0"
                                                   "a"},  // nor is the no-break space
                                         TTrimCase{" \xEF ", "\xEF"}));

TEST(AnsiUpperCase, MapsLatinAndCyrillicLettersOfCodePage1251) {
    EXPECT_EQ(AnsiUpperCase("dorvbpl2.bpl"), AnsiString("DORVBPL2.BPL"));
    EXPECT_EQ(AnsiUpperCase(LowerPrivet), AnsiString(UpperPrivet));
    EXPECT_EQ(AnsiUpperCase(LowerYo), AnsiString(UpperYo));
    // Ukrainian and Belarusian letters, and every other byte unchanged.
    EXPECT_EQ(AnsiUpperCase("\xB4\xBA\xBF\xB3\xA2"), AnsiString("\xA5\xAA\xAF\xB2\xA1"));
    // 0xB9 and 0xB5, the numero and micro signs, have no capital in the code page.
    EXPECT_EQ(AnsiUpperCase("123 _-$@ \xB9\xB5"), AnsiString("123 _-$@ \xB9\xB5"));
}

TEST(AnsiUpperCase, AgreesWithUnicodeForEveryByte) {
    for (int Byte = 0; Byte < 256; ++Byte) {
        const char C = static_cast<char>(Byte);
        const char32_t Upper = Vcl::Cp1251ToUnicode(static_cast<unsigned char>(Vcl::Cp1251UpperCase(C)));
        const char32_t Original = Vcl::Cp1251ToUnicode(static_cast<unsigned char>(Byte));
        // Latin letters, the Cyrillic small letters with their extensions, and U+0491. Only a
        // change is asked of these, not the right capital; the test above checks chosen pairs
        // exactly.
        const bool IsLowerLetter =
            (Original >= U'a' && Original <= U'z') || (Original >= 0x430 && Original <= 0x45F) || Original == 0x491;
        if (IsLowerLetter) {
            EXPECT_NE(Upper, Original) << "byte " << Byte;
        } else {
            EXPECT_EQ(Upper, Original) << "byte " << Byte;
        }
    }
}

struct TPosCase {
    const char* Text;
    const char* Sub;
    int Position;
};

TEST(Pos, IsOneBasedAndZeroWhenAbsent) {
    // An empty Sub counts as absent, unlike with std::string::find, which finds it at the start.
    // Of overlapping matches, as aa in aaa, the first counts.
    const std::vector<TPosCase> Cases = {
        {"abcabc", "abc", 1}, {"abcabc", "cab", 3}, {"abcabc", "c", 3},           {"abc", "abcd", 0}, {"abc", "", 0},
        {"", "a", 0},         {"", "", 0},          {"@FBpl2Show$qqrv", "$", 11}, {"aaa", "aa", 1},   {"x.BPL", ".", 2},
    };
    for (const auto& C : Cases) EXPECT_EQ(AnsiString(C.Text).Pos(C.Sub), C.Position) << C.Text << " / " << C.Sub;
}

struct TSubStringCase {
    int Index;
    int Count;
    const char* Result;
};

TEST(SubString, ClipsAndIsEmptyOutsideTheText) {
    const AnsiString Text("abcdef");
    // The count is cut to what remains: from 4 with 100 there are three characters left, def. An
    // index below 1 gives nothing, even when the range reaches into the text, as -5 with 10 would
    // up to place 4. The INT_MAX pairs would overflow an int if index and count were simply added.
    const std::vector<TSubStringCase> Cases = {
        {1, 3, "abc"},    {4, 100, "def"}, {6, 1, "f"},  {1, 6, "abcdef"}, {1, INT_MAX, "abcdef"}, {3, 0, ""},
        {3, -1, ""},      {0, 2, ""},      {-5, 10, ""}, {7, 1, ""},       {INT_MAX, INT_MAX, ""}, {INT_MIN, 3, ""},
        {2, INT_MIN, ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Text.SubString(C.Index, C.Count), AnsiString(C.Result)) << C.Index << ", " << C.Count;
}

TEST(IntToStr, WritesEveryThirtyTwoBitValueInDecimal) {
    // The smallest value is written as a difference because 2147483648 does not fit an int; it
    // also has no positive counterpart, so a conversion cannot just negate it as an int.
    const std::vector<std::pair<int, const char*>> Cases = {
        {0, "0"},
        {1, "1"},
        {-1, "-1"},
        {7, "7"},
        {14, "14"},
        {-2147483647 - 1, "-2147483648"},
        {2147483647, "2147483647"},
        {1000000, "1000000"},
        {-90, "-90"},
    };
    for (const auto& [Value, Text] : Cases) {
        EXPECT_EQ(IntToStr(Value), AnsiString(Text));
        EXPECT_EQ(AnsiString(Value), AnsiString(Text));
    }
}

TEST(AnsiString, EmptyTextGivesAnEmptyCharacterPointer) {
    const AnsiString Empty;
    ASSERT_NE(Empty.c_str(), nullptr);
    EXPECT_STREQ(Empty.c_str(), "");
    EXPECT_TRUE(Empty.IsEmpty());
    EXPECT_TRUE(AnsiString("").IsEmpty());
    // The cast picks the constructor for character pointers; a null one counts as an empty text.
    EXPECT_TRUE(AnsiString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_TRUE(AnsiString("abc").SubString(2, 0).IsEmpty());
}

TEST(AnsiString, EqualityIsExactAndCaseSensitive) {
    EXPECT_EQ(AnsiString("abc"), AnsiString("abc"));
    EXPECT_NE(AnsiString("abc"), AnsiString("ABC"));
    EXPECT_NE(AnsiString("abc"), AnsiString("abc "));
    // The lengths differ, 3 and 1, though both read the same up to the first zero byte.
    EXPECT_NE(Bytes(std::string("a\0b", 3)), AnsiString("a"));
    EXPECT_TRUE(AnsiString("abc") == "abc");
    EXPECT_FALSE(AnsiString("abc") == "ab");
    EXPECT_TRUE(AnsiString() == "");
    EXPECT_TRUE(AnsiString("a") < AnsiString("b"));
    // A text that is the start of another sorts before it.
    EXPECT_TRUE(AnsiString("a") < AnsiString("ab"));
}

TEST(AnsiString, ConcatenatesAndAppendsInPlace) {
    AnsiString S("i = ");
    EXPECT_EQ(S + IntToStr(1), AnsiString("i = 1"));
    EXPECT_EQ("x" + S, AnsiString("xi = "));
    S += "1";
    S += '0';
    S += AnsiString();
    EXPECT_EQ(S, AnsiString("i = 10"));
    // The characters being read lie in the buffer that has to grow and may move, so they must stay
    // valid until they are copied.
    S += S;  // appending a text to itself
    EXPECT_EQ(S, AnsiString("i = 10i = 10"));
    AnsiString Grown;
    for (int I = 0; I < 1000; ++I) Grown += "ab";
    EXPECT_EQ(Grown.Length(), 2000);
    EXPECT_EQ(Grown.SubString(1999, 5), AnsiString("ab"));
}

TEST(AnsiString, CopiesShareOneBufferUntilOneIsWritten) {
    AnsiString Original("shared text");
    AnsiString Copy = Original;
    // Equal pointers, not just equal characters, show that no copy was made.
    EXPECT_EQ(Copy.c_str(), Original.c_str());
    Copy += "!";
    EXPECT_NE(Copy.c_str(), Original.c_str());
    EXPECT_EQ(Original, AnsiString("shared text"));
    EXPECT_EQ(Copy, AnsiString("shared text!"));
    AnsiString Third = Original;
    // Cutting counts as writing: Third needs a buffer of its own first, or Original would be cut
    // along with it.
    Third.SetLength(6);
    EXPECT_EQ(Third, AnsiString("shared"));
    EXPECT_EQ(Original, AnsiString("shared text"));
    Original = Original;  // assignment to itself keeps the text
    EXPECT_EQ(Original, AnsiString("shared text"));
    AnsiString Moved = std::move(Original);
    EXPECT_EQ(Moved, AnsiString("shared text"));
}

TEST(AnsiString, SetLengthCutsOrExtendsWithZeros) {
    AnsiString S("abc");
    S.SetLength(5);
    EXPECT_EQ(S.Length(), 5);
    // Length counts the added zeros, so the comparison needs Bytes; a plain literal would end
    // after abc.
    EXPECT_EQ(S, Bytes(std::string("abc\0\0", 5)));
    S.SetLength(2);
    EXPECT_EQ(S, AnsiString("ab"));
    S.SetLength(0);
    EXPECT_TRUE(S.IsEmpty());
}

TEST(AnsiString, IndexIsOneBasedAndChecked) {
    const AnsiString S("abc");
    EXPECT_EQ(S[1], 'a');
    EXPECT_EQ(S[3], 'c');
    EXPECT_THROW(S[0], ERangeError);
    // Places run from 1 to Length, and the one just past the end is refused like place 0.
    EXPECT_THROW(S[4], ERangeError);
    EXPECT_THROW(AnsiString()[1], ERangeError);
}

TEST(AnsiString, HoldsLongTexts) {
    const std::string Big(1 << 20, 'x');
    AnsiString S = Bytes(Big);
    EXPECT_EQ(S.Length(), 1 << 20);
    S += "y";
    // The match lies at 1048577, behind a whole megabyte that has to be searched first.
    EXPECT_EQ(S.Pos("y"), (1 << 20) + 1);
}

TEST(ExtractFileName, TakesThePartAfterTheLastSeparator) {
    const std::vector<std::pair<const char*, const char*>> Cases = {
        {"/opt/dorv/DORVBPL2.BPL", "DORVBPL2.BPL"},
        {"DORVBPL2.BPL", "DORVBPL2.BPL"},
        {"/dir/", ""},
        {"", ""},
        {"a/b/c", "c"},
        {"/", ""},
    };
    for (const auto& [Path, Name] : Cases) EXPECT_EQ(ExtractFileName(Path), AnsiString(Name)) << Path;
    // The path keeps its final separator, so path and name put together give the whole again.
    EXPECT_EQ(ExtractFilePath("/opt/dorv/x.bpl"), AnsiString("/opt/dorv/"));
}

TEST(Cp1251, ConvertsToUnicodeAndBack) {
    // "Get функция не найдена": 22 bytes in the code page.
    const char* const NotFound = "Get \xF4\xF3\xED\xEA\xF6\xE8\xFF \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xE0";
    EXPECT_EQ(std::strlen(NotFound), 22u);
    const std::string Utf8 = Vcl::Cp1251ToUtf8(NotFound);
    // The 16 Cyrillic letters take two bytes each in UTF-8, so the 22 bytes become 38.
    EXPECT_EQ(Utf8,
              "Get \xD1\x84\xD1\x83\xD0\xBD\xD0\xBA\xD1\x86\xD0\xB8\xD1\x8F \xD0\xBD\xD0\xB5 "
              "\xD0\xBD\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD\xD0\xB0");
    EXPECT_EQ(Vcl::Utf8ToCp1251(Utf8), std::string(NotFound));
    std::string Back;
    // Three UTF-8 bytes form one character, so one question mark stands in for it, and the false
    // result reports the loss.
    EXPECT_FALSE(Vcl::Utf8ToCp1251Exactly("\xE4\xB8\xAD", Back));  // a Chinese character
    EXPECT_EQ(Back, "?");
    EXPECT_FALSE(Vcl::Utf8ToCp1251Exactly("\xFF", Back));  // no UTF-8 at all
    for (int Byte = 0; Byte < 256; ++Byte) {
        if (Byte == 0x98) continue;  // unassigned in the code page
        const std::string One(1, static_cast<char>(Byte));
        // One carries its length, so byte 0 makes the trip as a one-character text too.
        EXPECT_EQ(Vcl::Utf8ToCp1251(Vcl::Cp1251ToUtf8(One)), One) << Byte;
    }
}

}  // namespace
