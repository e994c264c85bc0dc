/*
 * Checks a section that maps a type and a name to data: WriteResourceDirectory builds it,
 * ReadResourceDirectory lists its entries and FindResourceEntry looks one up. The entries point
 * into the section they were read from, so each test keeps the section alive and unchanged while
 * it uses them. The malformed cases start from a valid section with two entries and patch single
 * fields, located by the offset helpers. A failed read must leave the list empty.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "resources/ResourceDirectory.hpp"

namespace {

using Vcl::TResourceEntry;
using Vcl::TResourceInput;
using TBytes = std::vector<unsigned char>;

// The header is 4 bytes of magic followed by a 32-bit count at offset 4. The entries follow it
// directly, which the offset helpers below rely on.
constexpr std::size_t HeaderSize = 8;
constexpr std::size_t EntrySize = 16;

// Low byte first; at() throws if the field would lie outside the section.
void PutU32(TBytes& Section, std::size_t At, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) Section.at(At + I) = static_cast<unsigned char>(V >> (8 * I));
}

std::uint32_t GetU32(const TBytes& Section, std::size_t At) {
    return Section.at(At) | Section.at(At + 1) << 8 | Section.at(At + 2) << 16 |
           static_cast<std::uint32_t>(Section.at(At + 3)) << 24;
}

// Offsets of the fields of entry I of the directory.
std::size_t NameLengthOf(std::size_t I) { return HeaderSize + I * EntrySize + 2; }
// Holds an offset from the start of the section, not from the entry. For entry 1 the field itself
// is at 8 + 16 + 4 = 28.
std::size_t NameOffsetOf(std::size_t I) { return HeaderSize + I * EntrySize + 4; }
std::size_t DataOffsetOf(std::size_t I) { return HeaderSize + I * EntrySize + 8; }
std::size_t DataSizeOf(std::size_t I) { return HeaderSize + I * EntrySize + 12; }

TBytes Data(const std::string& Text) { return TBytes(Text.begin(), Text.end()); }

TEST(ResourceDirectory, RoundTripKeepsTypesNamesAndData) {
    // Mixes types, lower and upper case, empty data, data of 3 bytes that need padding before
    // whatever follows, bytes that are not text, and a name of the greatest length, 255.
    const std::vector<TResourceInput> Inputs = {
        {10, "PackageInfo", Data("info")}, {16, "VS_VERSION_INFO", Data("version")},     {10, "EMPTY", {}},
        {14, "MainIcon", Data("odd")},     {10, std::string(255, 'N'), {0, 1, 2, 0xFF}},
    };
    const TBytes Section = Vcl::WriteResourceDirectory(Inputs);
    std::vector<TResourceEntry> Entries;
    ASSERT_EQ(Vcl::ReadResourceDirectory(Section.data(), Section.size(), Entries).Text(), "");
    ASSERT_EQ(Entries.size(), Inputs.size());
    // Entries are looked up by name rather than by index, since the directory need not keep the
    // order of the input.
    for (const auto& Input : Inputs) {
        const TResourceEntry* Entry = Vcl::FindResourceEntry(Entries, Input.Type, Input.Name);
        ASSERT_NE(Entry, nullptr) << Input.Name;
        std::string Upper = Input.Name;
        // The cast to unsigned char matters because toupper is undefined for negative values other
        // than EOF.
        for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
        EXPECT_EQ(Entry->Name, Upper);
        // For EMPTY the size is 0, and the range gives an empty vector.
        EXPECT_EQ(TBytes(Entry->Data, Entry->Data + Entry->Size), Input.Data) << Input.Name;
        // Data are aligned to 4 bytes within the section.
        EXPECT_EQ((Entry->Data - Section.data()) % 4, 0) << Input.Name;
    }
}

TEST(ResourceDirectory, EmptyDirectoryIsValid) {
    const TBytes Section = Vcl::WriteResourceDirectory({});
    EXPECT_EQ(Section.size(), HeaderSize);
    std::vector<TResourceEntry> Entries;
    EXPECT_EQ(Vcl::ReadResourceDirectory(Section.data(), Section.size(), Entries).Text(), "");
    EXPECT_TRUE(Entries.empty());
}

TEST(ResourceDirectory, LookupIgnoresCaseButNotType) {
    // The same name, apart from its case, is stored under two types with different data, so a
    // lookup that ignored the type would return the wrong letter for one of them.
    const TBytes Section =
        Vcl::WriteResourceDirectory({{10, "PACKAGEINFO", Data("a")}, {16, "PackageInfo", Data("b")}});
    std::vector<TResourceEntry> Entries;
    ASSERT_EQ(Vcl::ReadResourceDirectory(Section.data(), Section.size(), Entries).Text(), "");
    for (const char* Name : {"PACKAGEINFO", "packageinfo", "PackageInfo"}) {
        const TResourceEntry* Rcdata = Vcl::FindResourceEntry(Entries, 10, Name);
        const TResourceEntry* Version = Vcl::FindResourceEntry(Entries, 16, Name);
        ASSERT_NE(Rcdata, nullptr) << Name;
        ASSERT_NE(Version, nullptr) << Name;
        EXPECT_EQ(*Rcdata->Data, 'a');
        EXPECT_EQ(*Version->Data, 'b');
    }
    EXPECT_EQ(Vcl::FindResourceEntry(Entries, 14, "PACKAGEINFO"), nullptr);
    // One letter less, one letter more and no letters at all: only a match over the full length
    // counts.
    EXPECT_EQ(Vcl::FindResourceEntry(Entries, 10, "PACKAGEINF"), nullptr);
    EXPECT_EQ(Vcl::FindResourceEntry(Entries, 10, "PACKAGEINFOS"), nullptr);
    EXPECT_EQ(Vcl::FindResourceEntry(Entries, 10, ""), nullptr);
}

TEST(ResourceDirectory, WriterRefusesBadNamesAndTypes) {
    // A name of 256 is one above the 255 that the round trip stores. "TWICE" and "twice" count as
    // the same name because lookups ignore case. The types -1 and 0x10000 lie just outside the
    // range of an unsigned 16-bit number.
    const std::vector<std::vector<TResourceInput>> Bad = {
        {{10, "", {}}},         {{10, "TWO WORDS", {}}},           {{10, "TAB\t", {}}},
        {{10, "\xD0\x9F", {}}}, {{10, std::string(256, 'N'), {}}}, {{10, "TWICE", {}}, {10, "twice", {}}},
        {{-1, "NEGATIVE", {}}}, {{0x10000, "WIDE", {}}},
    };
    for (const auto& Inputs : Bad)
        EXPECT_THROW(Vcl::WriteResourceDirectory(Inputs), std::invalid_argument) << Inputs[0].Name;
    // One name may be used once for each type.
    EXPECT_NO_THROW(Vcl::WriteResourceDirectory({{10, "SAME", {}}, {16, "same", {}}}));
}

// A change to a valid section. Apply may also shorten the vector, so the size is taken only after
// it has run.
struct TDamage {
    const char* What;
    std::function<void(TBytes&)> Apply;
    const char* Problem;  // a part of the expected message
};

class MalformedResourceDirectory : public testing::TestWithParam<TDamage> {};

TEST_P(MalformedResourceDirectory, IsRefused) {
    TBytes Section = Vcl::WriteResourceDirectory({{10, "ALPHA", Data("first")}, {10, "BETA", Data("second")}});
    GetParam().Apply(Section);
    // Entries left over from an earlier read must not survive a failure.
    std::vector<TResourceEntry> Entries(1, TResourceEntry{1, "OLD", nullptr, 0});
    const Vcl::TProblem Problem = Vcl::ReadResourceDirectory(Section.data(), Section.size(), Entries);
    EXPECT_TRUE(Problem);
    EXPECT_TRUE(Entries.empty());
    EXPECT_NE(Problem.Text().find(GetParam().Problem), std::string::npos) << Problem.Text();
}

// DirectoryCut leaves 28 bytes, enough for one entry where two need 40. In DataPastEnd the 6 bytes
// of "second" start 2 before the end, so 4 lie outside. With a size of 0xFFFFFFFF, offset plus
// size wraps in 32 bits to one less than the offset, which would look like a place inside the
// section.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedResourceDirectory,
    testing::Values(
        TDamage{"Empty", [](TBytes& S) { S.clear(); }, "shorter than its header"},
        TDamage{"Short", [](TBytes& S) { S.resize(HeaderSize - 1); }, "shorter than its header"},
        TDamage{"BadMagic", [](TBytes& S) { S[0] = 'X'; }, "no resource directory"},
        TDamage{"CountTooBig", [](TBytes& S) { PutU32(S, 4, 1000); }, "longer than its section"},
        TDamage{"CountOverflows", [](TBytes& S) { PutU32(S, 4, 0xFFFFFFFF); }, "longer than its section"},
        TDamage{"DirectoryCut", [](TBytes& S) { S.resize(HeaderSize + EntrySize + 4); }, "longer than its section"},
        TDamage{"DataPastEnd", [](TBytes& S) { PutU32(S, DataOffsetOf(1), static_cast<std::uint32_t>(S.size() - 2)); },
                "outside"},
        TDamage{"DataSizeWraps", [](TBytes& S) { PutU32(S, DataSizeOf(0), 0xFFFFFFFF); }, "outside"},
        TDamage{"DataOffsetFar", [](TBytes& S) { PutU32(S, DataOffsetOf(0), 0xFFFFFFF0); }, "outside"},
        TDamage{"NamePastEnd", [](TBytes& S) { PutU32(S, NameOffsetOf(0), static_cast<std::uint32_t>(S.size())); },
                "outside"},
        TDamage{"NameLengthPastEnd",
                [](TBytes& S) {
                    // Both bytes of the length are set, giving 65535, which is more than the
                    // section holds.
                    S[NameLengthOf(1)] = 0xFF;
                    S[NameLengthOf(1) + 1] = 0xFF;
                },
                "outside"},
        TDamage{"SectionCut", [](TBytes& S) { S.resize(S.size() - 8); }, "outside"},
        TDamage{"EmptyName", [](TBytes& S) { S[NameLengthOf(0)] = 0; }, "invalid name"},
        TDamage{"ControlCharacterInName", [](TBytes& S) { S[GetU32(S, NameOffsetOf(0))] = 0x01; }, "invalid name"},
        TDamage{"SpaceInName", [](TBytes& S) { S[GetU32(S, NameOffsetOf(0)) + 1] = ' '; }, "invalid name"},
        TDamage{"EightBitName", [](TBytes& S) { S[GetU32(S, NameOffsetOf(0))] = 0xC0; }, "invalid name"},
        // ALPHA and BETA are sorted; the second becomes "alpha" in lower case.
        TDamage{"DuplicateIgnoringCase",
                [](TBytes& S) {
                    // "alpha" is one letter longer than BETA, so the copy also takes the byte
                    // after the old name, and the length has to grow from 4 to 5 for the names to
                    // match.
                    const std::string Lower = "alpha";
                    std::copy(Lower.begin(), Lower.end(), S.begin() + GetU32(S, NameOffsetOf(1)));
                    S[NameLengthOf(1)] = 5;
                },
                "given twice"},
        TDamage{"DuplicateEntry",
                [](TBytes& S) {
                    // Copies the first entry over the second. Each is then valid by itself, with
                    // the same name and data, so only the comparison between entries can refuse
                    // them.
                    std::copy(S.begin() + HeaderSize, S.begin() + HeaderSize + EntrySize,
                              S.begin() + HeaderSize + EntrySize);
                },
                "given twice"}),
    [](const testing::TestParamInfo<TDamage>& Info) { return std::string(Info.param.What); });

TEST(ResourceDirectory, NullSectionIsRefused) {
    std::vector<TResourceEntry> Entries;
    // 100 bytes would be long enough for a header, so the check of the length cannot stand in for
    // a check of the pointer.
    const Vcl::TProblem Problem = Vcl::ReadResourceDirectory(nullptr, 100, Entries);
    EXPECT_TRUE(Problem);
}

}  // namespace
