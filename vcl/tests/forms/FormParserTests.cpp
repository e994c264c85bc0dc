// The lexer and the parser of form descriptions, on their own: the values
// they read, the errors they report, and their behaviour on arbitrary bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formreader/FormParser.hpp"

namespace {

using Vcl::FormReader::ParseForm;
using Vcl::FormReader::TLimits;
using Vcl::FormReader::TObjectNode;
using Vcl::FormReader::TParseError;
using Vcl::FormReader::TValue;

// The length goes along with the pointer, so a zero byte inside the text does not end it: the
// ZeroInString case and the random bytes below depend on that. A TParseError passes through to the
// caller.
std::unique_ptr<TObjectNode> Parse(const std::string& Text) {
    return ParseForm(reinterpret_cast<const unsigned char*>(Text.data()), Text.size());
}

// The value of the root's only property.
TValue ValueOf(const std::string& Written) {
    const auto Root = Parse("object A: TA\n  P = " + Written + "\nend\n");
    EXPECT_EQ(Root->Properties.size(), 1u);
    // EXPECT_EQ does not stop the function, so at() is needed: with no property it throws, where
    // [] would read outside the vector. The value is copied out, since the tree dies on return.
    return Root->Properties.at(0).Value;
}

TEST(FormParser, ReadsTheTreeWithItsLines) {
    const auto Root = Parse(
        "object Form2: TForm2\r\n"
        "  Font.Height = -13\r\n"
        "  object Label1: TLabel\r"
        "    Caption = 'L'\n"
        "  end\n"
        "  object Bt: TButton\n"
        "    object Inner: TButton\n"
        "    end\n"
        "  end\n"
        "END\n");
    EXPECT_EQ(Root->Name, "Form2");
    EXPECT_EQ(Root->ClassName, "TForm2");
    EXPECT_EQ(Root->Line, 1);
    // ASSERT rather than EXPECT, because the next lines index the vector.
    ASSERT_EQ(Root->Properties.size(), 1u);
    EXPECT_EQ(Root->Properties[0].Name, "Font.Height");
    EXPECT_EQ(Root->Properties[0].Line, 2);
    ASSERT_EQ(Root->Children.size(), 2u);
    EXPECT_EQ(Root->Children[0]->Name, "Label1");
    EXPECT_EQ(Root->Children[0]->Line, 3);
    EXPECT_EQ(Root->Children[0]->Properties[0].Line, 4);  // a lone CR ends a line too
    EXPECT_EQ(Root->Children[1]->Children[0]->Name, "Inner");
    EXPECT_EQ(Root->Children[1]->Children[0]->Line, 7);
}

TEST(FormParser, ReadsEveryKindOfValue) {
    TValue V = ValueOf("-2147483648");
    EXPECT_EQ(V.Kind, TValue::vkInteger);
    // The lowest 32-bit integer: its digits without the sign, 2147483648, already exceed the
    // highest one, so the number must not be squeezed into 32 bits before the sign is applied.
    EXPECT_EQ(V.Integer, -2147483648ll);
    V = ValueOf("$8000000F");
    // $8000000F is 2147483663, above the highest signed 32-bit value. It must stay positive and
    // not wrap to a negative number.
    EXPECT_EQ(V.Integer, 0x8000000Fll);
    EXPECT_TRUE(V.Hex);
    V = ValueOf("-2.5E3");
    EXPECT_EQ(V.Kind, TValue::vkFloat);
    // Comparing exactly is fine here, as -2500 has an exact binary representation.
    EXPECT_EQ(V.Float, -2500.0);
    V = ValueOf("clBtnFace");
    EXPECT_EQ(V.Kind, TValue::vkIdent);
    EXPECT_EQ(V.Text, "clBtnFace");
    // One string from many pieces: a doubled quote gives a single one, codes join on without a
    // sign, and '+' carries the string over a line end. #$41 is 'A', #1088 is U+0440, which is
    // byte 0xF0 in code page 1251, and #200 stays the byte 0xC8.
    V = ValueOf("'It''s'#13#10'two' +\n   ' lines'#$41#1088#200");
    EXPECT_EQ(V.Kind, TValue::vkString);
    EXPECT_EQ(V.Text, "It's\r\ntwo linesA\xF0\xC8");
    V = ValueOf("''");
    EXPECT_EQ(V.Kind, TValue::vkString);
    EXPECT_EQ(V.Text, "");
    V = ValueOf("[fsBold, fsItalic]");
    EXPECT_EQ(V.Kind, TValue::vkSet);
    EXPECT_EQ(V.Items, (std::vector<std::string>{"fsBold", "fsItalic"}));
    V = ValueOf("[]");
    EXPECT_EQ(V.Kind, TValue::vkSet);
    EXPECT_TRUE(V.Items.empty());
    // List elements are set apart by blanks or line ends alone, and one list may mix strings and
    // numbers.
    V = ValueOf("(\n 'a'\n 'b' 3)");
    EXPECT_EQ(V.Kind, TValue::vkList);
    ASSERT_EQ(V.List.size(), 3u);
    EXPECT_EQ(V.List[1].Text, "b");
    EXPECT_EQ(V.List[2].Integer, 3);
    // Digits pair up into bytes in either case, and the line break between pairs is skipped: 0A,
    // 0b, FF.
    V = ValueOf("{0A0b\n  FF}");
    EXPECT_EQ(V.Kind, TValue::vkBinary);
    EXPECT_EQ(V.Text, std::string("\x0A\x0B\xFF", 3));
    // A zero byte is accepted when written as a code, while a raw one between quotes is refused,
    // as ZeroInString shows.
    V = ValueOf("#0'x'");
    // The length 2 is needed: without it std::string would stop at the leading zero and be empty.
    EXPECT_EQ(V.Text, std::string("\0x", 2));
}

// Line is the line the error must carry, 0 when the input as a whole is refused. What need only be
// a part of the message. Text is a std::string, so that it can hold zero bytes and texts built at
// run time.
struct TSyntaxCase {
    const char* Name;
    std::string Text;
    int Line;
    const char* What;
};

// GoogleTest prints a failing parameter through this. The name is enough, since a text can exceed
// a megabyte.
void PrintTo(const TSyntaxCase& Case, std::ostream* Out) { *Out << Case.Name; }

class SyntaxErrors : public testing::TestWithParam<TSyntaxCase> {};

TEST_P(SyntaxErrors, NameTheLineAndWhatIsWrong) {
    const TSyntaxCase& Case = GetParam();
    try {
        Parse(Case.Text);
        // Reached only when nothing was thrown. ADD_FAILURE records the failure without throwing,
        // and an exception of another type leaves the test and fails it.
        ADD_FAILURE() << "parsed";
    } catch (const TParseError& E) {
        EXPECT_EQ(E.Line, Case.Line) << E.what();
        EXPECT_NE(std::string(E.what()).find(Case.What), std::string::npos) << E.what();
    }
}

// Taking the array by reference keeps zeros inside a literal, which a const char* would end at. N
// counts the literal's closing zero as well: "a\0b" has N = 4 and gives 3 characters.
template <std::size_t N>
std::string Zeroed(const char (&Text)[N]) {
    return std::string(Text, N - 1);
}

std::string Nested(int Levels) {
    std::string Text;
    for (int I = 0; I < Levels; ++I) Text += "object O" + std::to_string(I) + ": T\n";
    for (int I = 0; I < Levels; ++I) Text += "end\n";
    return Text;
}

std::string Objects(std::size_t Count) {
    std::string Text = "object Root: T\n";
    for (std::size_t I = 1; I < Count; ++I) Text += "object C: T end\n";
    return Text + "end\n";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SyntaxErrors,
    testing::Values(
        TSyntaxCase{"Empty", "", 1, "the description is empty"},
        TSyntaxCase{"NoObject", "thing A: TA\nend\n", 1, "expected 'object', found 'thing'"},
        TSyntaxCase{"NoColon", "object A TA\nend\n", 1, "expected ':' between the object's name and its class"},
        TSyntaxCase{"NoEnd", "object A: TA\n  X = 1\n", 3,
                    "expected a property, a nested object or 'end', found the end"},
        TSyntaxCase{"NoValue", "object A: TA\n  X =\nend\n", 3, "expected a value, found 'end'"},
        TSyntaxCase{"OpenString", "object A: TA\n  X = 'abc\nend\n", 2, "a string without its closing quote"},
        TSyntaxCase{"ZeroInString", Zeroed("object A: TA\n  X = 'a\0b'\nend\n"), 2, "a zero byte inside a string"},
        TSyntaxCase{"HashAlone", "object A: TA\n  X = #\nend\n", 2, "'#' without a character code"},
        TSyntaxCase{"NoCodePoint", "object A: TA\n  X = #1114112\nend\n", 2, "is no Unicode code point"},
        TSyntaxCase{"NotInCodePage", "object A: TA\n  X = #$4E00\nend\n", 2, "(U+4E00) has no place in code page 1251"},
        TSyntaxCase{"PlusAlone", "object A: TA\n  X = 'a' +\nend\n", 3, "expected a string after '+'"},
        TSyntaxCase{"DollarAlone", "object A: TA\n  X = $\nend\n", 2, "'$' without hexadecimal digits"},
        TSyntaxCase{"TooLarge", "object A: TA\n  X = 99999999999999999999\nend\n", 2, "a number too large"},
        TSyntaxCase{"NumberName", "object A: TA\n  X = 12ab\nend\n", 2, "a number run together with a name"},
        TSyntaxCase{"SetComma", "object A: TA\n  X = [a b]\nend\n", 2, "expected ',' between set elements"},
        TSyntaxCase{"SetNumber", "object A: TA\n  X = [1]\nend\n", 2, "expected a set element, found the number 1"},
        TSyntaxCase{"ListInList", "object A: TA\n  X = ((1))\nend\n", 2, "a list inside a list"},
        TSyntaxCase{"OddBinary", "object A: TA\n  X = {ABC}\nend\n", 2, "an odd number of hexadecimal digits"},
        TSyntaxCase{"OpenBinary", "object A: TA\n  X = {AB\n", 3, "binary data without its closing '}'"},
        TSyntaxCase{"BadBinary", "object A: TA\n  X = {AZ}\nend\n", 2, "binary data with unexpected character 'Z'"},
        TSyntaxCase{"HighByte", "object A: TA\n  X\xC8 = 1\nend\n", 2, "unexpected byte 0xC8"},
        TSyntaxCase{"Ordered", "object A: TA [0]\nend\n", 1, "a creation order ([n]) are not supported"},
        TSyntaxCase{"Inline", "inline A: TA\nend\n", 1, "'inline' objects"},
        TSyntaxCase{"Deep", Nested(TLimits::MaxDepth + 1), TLimits::MaxDepth + 1,
                    "objects nested deeper than 32 levels"},
        TSyntaxCase{"Many", Objects(TLimits::MaxObjects + 1), static_cast<int>(TLimits::MaxObjects) + 1,
                    "more than 10000 objects"},
        TSyntaxCase{"LongName", "object " + std::string(256, 'n') + ": TA\nend\n", 1,
                    "a name longer than 255 characters"},
        TSyntaxCase{"LongString",
                    "object A: TA\n  X = '" + std::string(40000, 's') + "' + '" + std::string(40000, 's') + "'\nend\n",
                    2, "a string longer than 65536 bytes"},
        TSyntaxCase{"LargeInput", "object A: TA\n" + std::string(TLimits::MaxInput, ' ') + "end\n", 0,
                    "more than the 1048576 allowed"},
        TSyntaxCase{"Binary", "TPF0\x06TForm1", 0, "a binary form description (TPF0)"}),
    [](const testing::TestParamInfo<TSyntaxCase>& Info) { return std::string(Info.param.Name); });

TEST(FormParser, ReadsTheDeepestNestingAllowed) {
    // The counterpart of the Deep case, which has one level more. The walk starts at 1 for the
    // root and follows the first child down.
    const auto Root = Parse(Nested(TLimits::MaxDepth));
    const TObjectNode* Node = Root.get();
    int Depth = 1;
    while (!Node->Children.empty()) {
        Node = Node->Children[0].get();
        ++Depth;
    }
    EXPECT_EQ(Depth, TLimits::MaxDepth);
}

// Whatever the bytes, the parser either builds a tree or reports a
// TParseError; run under the sanitizers this also shows that it reads nothing
// outside its input.
TEST(FormParser, SurvivesArbitraryBytes) {
    const std::string Valid =
        "object Form2: TForm2\n  Left = 371\n  Caption = 'Form2'#13#10 + 'x'\n  Font.Style = [fsBold]\n"
        "  Items.Strings = ('a' 'b')\n  Data = {0A0B}\n  Ratio = 1.5E2\n"
        "  object Label1: TLabel\n    Align = alClient\n  end\nend\n";
    // If the starting text were refused itself, the edits below would hardly reach beyond the
    // first error.
    ASSERT_NO_THROW(Parse(Valid));
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 Random(20240611);
    // Gives 0 to N - 1. N must not be 0, as N - 1 would then wrap round to the largest size.
    const auto Pick = [&](std::size_t N) { return std::uniform_int_distribution<std::size_t>(0, N - 1)(Random); };
    int Parsed = 0, Refused = 0;
    for (int Round = 0; Round < 20000; ++Round) {
        std::string Text = Valid;
        const int Edits = 1 + static_cast<int>(Pick(8));
        // An earlier edit may have emptied the text, and Pick(0) must not be called.
        for (int E = 0; E < Edits && !Text.empty(); ++E) {
            const std::size_t At = Pick(Text.size());
            switch (Pick(5)) {
            case 0: Text[At] = static_cast<char>(Pick(256)); break;
            // The literal holds 16 characters, so Pick(16) does not reach its closing zero.
            case 1: Text.insert(At, 1, "'#{}[](),+-=:.$\n"[Pick(16)]); break;
            case 2: Text.erase(At, 1 + Pick(4)); break;
            // Cuts the text off at the chosen place, and empties it when that is 0.
            case 3: Text.resize(At); break;
            // Repeats up to 15 characters of the text elsewhere. substr returns a copy, so
            // inserting into the same string is sound.
            default: Text.insert(At, Text.substr(Pick(Text.size()), Pick(16))); break;
            }
        }
        try {
            Parse(Text);
            ++Parsed;
        } catch (const TParseError& E) {
            EXPECT_GE(E.Line, 0);
            ++Refused;
        }
    }
    // Bytes without any structure, 0 to 199 of them, so the empty input can come up too.
    for (int Round = 0; Round < 2000; ++Round) {
        std::string Text(Pick(200), '\0');
        for (char& C : Text) C = static_cast<char>(Pick(256));
        try {
            Parse(Text);
            ++Parsed;
        } catch (const TParseError&) {
            ++Refused;
        }
    }
    // Both outcomes must occur over the two loops: a parser that refused or accepted everything
    // would otherwise pass.
    EXPECT_GT(Parsed, 0);
    EXPECT_GT(Refused, 0);
}

}  // namespace
