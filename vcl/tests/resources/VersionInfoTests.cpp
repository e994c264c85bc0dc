/*
 * Checks the version record at two levels. The library's writer and reader are tested against each
 * other, first with a good record and then with records that are cut, extended or damaged. After
 * that, the resource compiler's conversion from a JSON manifest is tested by reading its bytes
 * with the same reader. Both levels use the one record from Sample, so the manifest in
 * FromManifest and the values in Sample must be changed together. The reader reports errors in a
 * returned TProblem, the conversion by throwing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Encoders.hpp"
#include "resources/VersionInfo.hpp"

namespace {

using TBytes = std::vector<unsigned char>;
using nlohmann::json;

// Compares field by field. A field added to TVersionInfo has to be added here too, or the round
// trips will not notice when it is lost.
bool Same(const Vcl::TVersionInfo& A, const Vcl::TVersionInfo& B) {
    return A.FileVersion == B.FileVersion && A.ProductVersion == B.ProductVersion && A.Language == B.Language &&
           A.CodePage == B.CodePage;
}

// The values are chosen to reveal mistakes: 0xFFFF is the largest a part can hold, and 0x1234 has
// two different bytes, so swapped bytes would show.
Vcl::TVersionInfo Sample() {
    Vcl::TVersionInfo Info;
    Info.FileVersion = {1, 2, 3, 4};
    Info.ProductVersion = {5, 0, 0xFFFF, 0x1234};
    Info.Language = 0x0419;
    Info.CodePage = 1251;
    return Info;
}

TEST(VersionInfo, RoundTrip) {
    const TBytes Bytes = Vcl::WriteVersionInfo(Sample());
    // Fixes the size of the record. The damage cases below rely on 30 being a wrong length.
    EXPECT_EQ(Bytes.size(), 28u);
    Vcl::TVersionInfo Read;
    ASSERT_EQ(Vcl::ReadVersionInfo(Bytes.data(), Bytes.size(), Read).Text(), "");
    EXPECT_TRUE(Same(Read, Sample()));
}

TEST(VersionInfo, TruncatedOrExtendedIsRefused) {
    TBytes Bytes = Vcl::WriteVersionInfo(Sample());
    // Tries each shorter length from 0 to 27, so that no cut, wherever it falls, is taken for a
    // whole record.
    for (std::size_t Length = 0; Length < Bytes.size(); ++Length) {
        // Starts from a filled record, because a failed read must reset it to the defaults and not
        // leave old or half-read values.
        Vcl::TVersionInfo Read = Sample();
        const Vcl::TProblem Problem = Vcl::ReadVersionInfo(Bytes.data(), Length, Read);
        EXPECT_TRUE(Problem) << Length;
        EXPECT_TRUE(Same(Read, Vcl::TVersionInfo{})) << Length;
    }
    // One byte too many, 29 in all, is refused as well: the size must match exactly.
    Bytes.push_back(0);
    Vcl::TVersionInfo Read;
    const Vcl::TProblem Problem = Vcl::ReadVersionInfo(Bytes.data(), Bytes.size(), Read);
    EXPECT_TRUE(Problem);
}

// Apply changes a valid record in place and may also resize it. Problem is a part of the message
// that the damage must cause.
struct TDamage {
    const char* What;
    std::function<void(TBytes&)> Apply;
    const char* Problem;
};

class MalformedVersionInfo : public testing::TestWithParam<TDamage> {};

TEST_P(MalformedVersionInfo, IsRefused) {
    TBytes Bytes = Vcl::WriteVersionInfo(Sample());
    GetParam().Apply(Bytes);
    Vcl::TVersionInfo Read;
    // The pointer and the size are taken after the damage, since a resize may move the vector's
    // storage.
    const Vcl::TProblem Problem = Vcl::ReadVersionInfo(Bytes.data(), Bytes.size(), Read);
    EXPECT_TRUE(Problem);
    EXPECT_NE(Problem.Text().find(GetParam().Problem), std::string::npos) << Problem.Text();
}

// Each case starts from a new valid record. Text overwrites all the bytes, yet the complaint must
// be about the signature, so that is checked before the layout and the length. StoredLength
// changes only the length inside the record, which then disagrees with the 28 bytes given.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedVersionInfo,
                         testing::Values(TDamage{"Signature", [](TBytes& B) { B[1] = 'X'; }, "not a version record"},
                                         TDamage{"Text", [](TBytes& B) { std::fill(B.begin(), B.end(), 'a'); },
                                                 "not a version record"},
                                         TDamage{"Layout", [](TBytes& B) { B[4] = 2; }, "layout"},
                                         TDamage{"StoredLength", [](TBytes& B) { B[6] = 30; }, "length"},
                                         TDamage{"LongerLayout",
                                                 [](TBytes& B) {
                                                     // Here the stored length and the real size agree on
                                                     // 30, and the record must still be refused.
                                                     // Comparing the two with each other is therefore not
                                                     // enough.
                                                     B[6] = 30;
                                                     B.resize(30);
                                                 },
                                                 "length"}),
                         [](const testing::TestParamInfo<TDamage>& Info) { return std::string(Info.param.What); });

// The manifest form of the resource compiler.
TEST(VersionRecord, FromManifest) {
    // The language may be a hexadecimal text or a number. All three spellings mean 1049, with
    // "0X419" covering the capital X and the missing leading zero. In the product version, 65535
    // and 4660 are Sample's 0xFFFF and 0x1234 in decimal.
    for (const json& Language : {json("0x0419"), json(0x0419), json("0X419")}) {
        const json Given = {
            {"file", "1.2.3.4"}, {"product", "5.0.65535.4660"}, {"language", Language}, {"codepage", 1251}};
        const TBytes Bytes = Vcl::Tools::VersionRecord(Given);
        Vcl::TVersionInfo Read;
        ASSERT_EQ(Vcl::ReadVersionInfo(Bytes.data(), Bytes.size(), Read).Text(), "");
        EXPECT_TRUE(Same(Read, Sample())) << Language;
    }
}

// The pair holds the manifest and a part of the message expected for it.
class BadVersionManifest : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(BadVersionManifest, IsRefusedWithItsKey) {
    const json Given = json::parse(GetParam().first);
    // The exception is caught by hand because its text is checked too. Returning without an
    // exception is recorded as a failure.
    try {
        Vcl::Tools::VersionRecord(Given);
        ADD_FAILURE() << "accepted " << Given;
    } catch (const std::exception& E) {
        EXPECT_NE(std::string(E.what()).find(GetParam().second), std::string::npos) << E.what();
    }
}

// A file version is first counted, then each part is checked. "1.0.0.0." has a fifth, empty part
// and fails the count, while "1..0.0" has four parts and fails on the empty one. 65536 and 0x10000
// are one above the limit, and 99999999999 does not fit in 32 bits either. A language given as
// text needs the 0x prefix, so "0419" is refused instead of being read as decimal or octal. A code
// page must be a number, and the text "1251" is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadVersionManifest,
    testing::Values(
        std::pair{R"([1, 2])", "not an object"},
        std::pair{R"({"product": "1.0.0.0", "language": 1049, "codepage": 1251})", "\"file\""},
        std::pair{R"({"file": "1.0.0.0", "language": 1049, "codepage": 1251})", "\"product\""},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "codepage": 1251})", "\"language\""},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": 1049})", "\"codepage\""},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": 1049, "codepage": 1251, "build": 1})",
                  "\"build\""},
        std::pair{R"({"file": "1.0.0", "product": "1.0.0.0", "language": 1049, "codepage": 1251})", "four parts"},
        std::pair{R"({"file": "1.0.0.0.0", "product": "1.0.0.0", "language": 1049, "codepage": 1251})", "four parts"},
        std::pair{R"({"file": "1.0.0.0.", "product": "1.0.0.0", "language": 1049, "codepage": 1251})", "four parts"},
        std::pair{R"({"file": "1..0.0", "product": "1.0.0.0", "language": 1049, "codepage": 1251})", "0 to 65535"},
        std::pair{R"({"file": "1.0.0.65536", "product": "1.0.0.0", "language": 1049, "codepage": 1251})", "0 to 65535"},
        std::pair{R"({"file": "1.0.0.99999999999", "product": "1.0.0.0", "language": 1049, "codepage": 1251})",
                  "0 to 65535"},
        std::pair{R"({"file": "1.0.-1.0", "product": "1.0.0.0", "language": 1049, "codepage": 1251})", "0 to 65535"},
        std::pair{R"({"file": " 1.0.0.0", "product": "1.0.0.0", "language": 1049, "codepage": 1251})", "0 to 65535"},
        std::pair{R"({"file": "1.0.0.0", "product": "a.b.c.d", "language": 1049, "codepage": 1251})", "\"product\""},
        std::pair{R"({"file": 1, "product": "1.0.0.0", "language": 1049, "codepage": 1251})", "not a text"},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": "0x10000", "codepage": 1251})",
                  "hexadecimal"},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": "0419", "codepage": 1251})", "hexadecimal"},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": "0x", "codepage": 1251})", "hexadecimal"},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": "0x04g9", "codepage": 1251})",
                  "hexadecimal"},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": -1, "codepage": 1251})", "0 to 65535"},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": 10.5, "codepage": 1251})", "whole number"},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": null, "codepage": 1251})", "\"language\""},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": 1049, "codepage": "1251"})", "not a number"},
        std::pair{R"({"file": "1.0.0.0", "product": "1.0.0.0", "language": 1049, "codepage": 70000})", "0 to 65535"}));

}  // namespace
