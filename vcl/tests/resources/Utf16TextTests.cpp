/*
 * Checks UTF-16 text resources from both ends: the compiler's encoder turns UTF-8 into bytes, and
 * the library's reader turns those bytes back into a string. Valid texts go through both.
 * Malformed bytes are written by hand and given to the reader alone, and malformed UTF-8 to the
 * encoder alone. The reader reports failure through a returned TProblem, the encoder by throwing.
 */
#include <gtest/gtest.h>

#include "Encoders.hpp"
#include "resources/Utf16Text.hpp"

namespace {

using TBytes = std::vector<unsigned char>;

// The resource compiler writes what the reader reads.
TEST(Utf16Text, RoundTripThroughTheCompilersEncoder) {
    const std::vector<std::pair<std::string, std::u16string>> Cases = {
        {"", u""},
        {"Dorv package", u"Dorv package"},
        {"\xD0\x9F\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82 \xE2\x84\x96 2", u"\u041F\u0430\u043A\u0435\u0442 \u2116 2"},
        {"\xF0\x9D\x84\x9E clef", u"\U0001D11E clef"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
    };
    // Each UTF-16 unit takes two bytes and the terminating zero two more. The clef text has 7
    // units, two of them a surrogate pair, so it takes 16 bytes, and the empty text takes 2.
    for (const auto& [Utf8, Expected] : Cases) {
        const TBytes Bytes = Vcl::Tools::Utf16Text(Utf8);
        EXPECT_EQ(Bytes.size(), 2 * (Expected.size() + 1)) << Utf8;
        // The old content shows that the reader replaces the string instead of appending to it,
        // even for the empty text.
        std::u16string Read = u"stale";
        ASSERT_EQ(Vcl::ReadUtf16Text(Bytes.data(), Bytes.size(), Read).Text(), "") << Utf8;
        EXPECT_TRUE(Read == Expected) << Utf8;
    }
}

// The input is U+041F, so the low byte 0x1F comes first, then 0x04, then the two bytes of the
// terminator.
TEST(Utf16Text, IsLittleEndian) { EXPECT_EQ(Vcl::Tools::Utf16Text("\xD0\x9F"), (TBytes{0x1F, 0x04, 0, 0})); }

struct TBadText {
    const char* What;
    TBytes Bytes;
    const char* Problem;
};

class MalformedUtf16Text : public testing::TestWithParam<TBadText> {};

TEST_P(MalformedUtf16Text, IsRefused) {
    // A refused text must also clear the output, so the string starts out filled.
    std::u16string Read = u"stale";
    const Vcl::TProblem Problem = Vcl::ReadUtf16Text(GetParam().Bytes.data(), GetParam().Bytes.size(), Read);
    EXPECT_TRUE(Problem);
    EXPECT_TRUE(Read.empty());
    EXPECT_NE(Problem.Text().find(GetParam().Problem), std::string::npos) << Problem.Text();
}

// Bytes 0x34, 0xD8 form the unit 0xD834 and 0x1E, 0xDD form 0xDD1E. They are a valid pair in that
// order only, hence the swapped case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedUtf16Text,
    testing::Values(TBadText{"Empty", {}, "shorter"}, TBadText{"OneByte", {0}, "shorter"},
                    TBadText{"OddSize", {'A', 0, 0}, "odd"},
                    TBadText{"NoTerminator", {'A', 0, 'B', 0}, "no terminating zero"},
                    TBadText{"ZeroInside", {'A', 0, 0, 0, 'B', 0, 0, 0}, "before its end"},
                    TBadText{"LoneHighSurrogate", {0x34, 0xD8, 'A', 0, 0, 0}, "unpaired surrogate"},
                    TBadText{"HighSurrogateAtEnd", {'A', 0, 0x34, 0xD8, 0, 0}, "unpaired surrogate"},
                    TBadText{"LoneLowSurrogate", {0x1E, 0xDD, 0, 0}, "unpaired surrogate"},
                    TBadText{"SwappedSurrogates", {0x1E, 0xDD, 0x34, 0xD8, 0, 0}, "unpaired surrogate"}),
    [](const testing::TestParamInfo<TBadText>& Info) { return std::string(Info.param.What); });

// The last case needs its explicit length, because a plain literal would end at the embedded zero
// and leave just "A", which is valid.
TEST(Utf16Text, CompilerRefusesWhatIsNotUtf8) {
    const std::vector<std::pair<const char*, std::string>> Bad = {
        {"truncated sequence", "A\xD0"},
        {"lone continuation byte", "\x80"},
        {"overlong zero", std::string("\xC0\x80", 2)},
        {"overlong slash", "\xE0\x80\xAF"},
        {"encoded surrogate", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80"},
        {"zero character", std::string("A\0B", 3)},
    };
    for (const auto& [What, Text] : Bad) EXPECT_THROW(Vcl::Tools::Utf16Text(Text), std::invalid_argument) << What;
}

}  // namespace
