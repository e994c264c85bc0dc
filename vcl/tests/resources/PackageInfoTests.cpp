/*
 * Checks the package information format from both sides: what WritePackageInfo produces, and what
 * ReadPackageInfo accepts. Sample feeds the round trip and the truncation test, while
 * TPackageBytes lays out bytes directly, both as the expected layout and as input that the writer
 * would not produce. After a refused read the result must equal a default TPackageInfo, which Same
 * checks. The writer reports bad names by throwing std::invalid_argument, the reader by returning
 * a TProblem.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "resources/PackageInfo.hpp"

namespace {

using TBytes = std::vector<unsigned char>;

// Lays out a PACKAGEINFO by hand, so that its counts can lie.
class TPackageBytes {
public:
    // Appends the low byte first. Returning the object lets a whole layout be written as one
    // chain, whose Bytes are copied before the temporary ends.
    TPackageBytes& U32(std::uint32_t V) {
        for (int I = 0; I < 4; ++I) Bytes.push_back(static_cast<unsigned char>(V >> (8 * I)));
        return *this;
    }
    TPackageBytes& U8(std::uint8_t V) {
        Bytes.push_back(V);
        return *this;
    }
    // One length byte, then the text with no terminator. Nothing is checked here, so empty and
    // invalid names can be laid out; a text above 255 bytes would wrap its length byte. The flags
    // of a unit go before its name through a separate U8.
    TPackageBytes& Name(const std::string& Text) {
        Bytes.push_back(static_cast<unsigned char>(Text.size()));
        Bytes.insert(Bytes.end(), Text.begin(), Text.end());
        return *this;
    }
    TBytes Bytes;
};

Vcl::TPackageInfo Sample() {
    Vcl::TPackageInfo Info;
    Info.Flags = Vcl::pfNeverBuild | Vcl::pfRunOnly | Vcl::pfProducerCpp | Vcl::pfPackageModule;
    Info.Requires = {"VCL50", "Dorvbpl1"};
    // Covers a unit without flags, one with two flags combined, and a name of 255 characters, the
    // most a length byte can count.
    Info.Contains = {{0, "Sysinit"}, {Vcl::ufWeakUnit | Vcl::ufOrgWeakUnit, "Windows"}, {0x01, std::string(255, 'U')}};
    return Info;
}

bool Same(const Vcl::TPackageInfo& A, const Vcl::TPackageInfo& B) {
    // The unit counts are compared first, so the loop can index both lists with the same I.
    if (A.Flags != B.Flags || A.Requires != B.Requires || A.Contains.size() != B.Contains.size()) return false;
    for (std::size_t I = 0; I < A.Contains.size(); ++I)
        if (A.Contains[I].Flags != B.Contains[I].Flags || A.Contains[I].Name != B.Contains[I].Name) return false;
    return true;
}

TEST(PackageInfo, RoundTrip) {
    // The default value adds the smallest case: no flags and two empty lists.
    for (const Vcl::TPackageInfo& Info : {Sample(), Vcl::TPackageInfo{}}) {
        const TBytes Bytes = Vcl::WritePackageInfo(Info);
        Vcl::TPackageInfo Read;
        ASSERT_EQ(Vcl::ReadPackageInfo(Bytes.data(), Bytes.size(), Read).Text(), "");
        EXPECT_TRUE(Same(Read, Info));
    }
}

TEST(PackageInfo, LayoutIsLittleEndianWithCountedNames) {
    Vcl::TPackageInfo Info;
    Info.Flags = Vcl::pfPackageModule | Vcl::pfRunOnly;
    Info.Requires = {"VCL50"};
    Info.Contains = {{Vcl::ufWeakUnit, "U"}};
    // The flags come out as 04 00 00 40. With two counts, the counted names and one flag byte
    // before the unit's name, the layout takes 4 + 4 + 6 + 4 + 1 + 2 = 21 bytes.
    const TBytes Expected = TPackageBytes().U32(0x40000004).U32(1).Name("VCL50").U32(1).U8(0x04).Name("U").Bytes;
    EXPECT_EQ(Vcl::WritePackageInfo(Info), Expected);
}

TEST(PackageInfo, TruncatedAtEveryLengthIsRefused) {
    const TBytes Bytes = Vcl::WritePackageInfo(Sample());
    for (std::size_t Length = 0; Length < Bytes.size(); ++Length) {
        // Filled beforehand, so that a reader which returned without clearing its result would
        // fail the comparison.
        Vcl::TPackageInfo Read = Sample();
        const Vcl::TProblem Problem = Vcl::ReadPackageInfo(Bytes.data(), Length, Read);
        EXPECT_TRUE(Problem) << Length;
        EXPECT_TRUE(Same(Read, Vcl::TPackageInfo{})) << "a failed read leaves a partial result at " << Length;
    }
}

struct TBadPackage {
    const char* What;
    TBytes Bytes;
};

class MalformedPackageInfo : public testing::TestWithParam<TBadPackage> {};

TEST_P(MalformedPackageInfo, IsRefused) {
    Vcl::TPackageInfo Read;
    const Vcl::TProblem Problem = Vcl::ReadPackageInfo(GetParam().Bytes.data(), GetParam().Bytes.size(), Read);
    EXPECT_TRUE(Problem);
    EXPECT_TRUE(Same(Read, Vcl::TPackageInfo{}));
}

// With RequiresCountTooBig the zero unit count is taken for a second name, of length 0. With
// RequiresCountTooSmall the bytes 05 'V' 'C' 'L' are taken as the unit count, 0x4C435605, far more
// than the rest can hold. In NameLongerThanRest a length of 200 meets only 10 remaining bytes.
// TrailingByte is complete and valid up to its last byte, so the reader must also check that
// nothing is left over.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPackageInfo,
    testing::Values(
        TBadPackage{"RequiresCountTooBig", TPackageBytes().U32(0).U32(2).Name("VCL50").U32(0).Bytes},
        TBadPackage{"RequiresCountHuge", TPackageBytes().U32(0).U32(0xFFFFFFFF).Name("VCL50").U32(0).Bytes},
        TBadPackage{"RequiresCountTooSmall", TPackageBytes().U32(0).U32(0).Name("VCL50").U32(0).Bytes},
        TBadPackage{"UnitCountTooBig", TPackageBytes().U32(0).U32(0).U32(2).U8(0).Name("A").Bytes},
        TBadPackage{"UnitCountHuge", TPackageBytes().U32(0).U32(0).U32(0x80000000).U8(0).Name("A").Bytes},
        TBadPackage{"UnitCountTooSmall", TPackageBytes().U32(0).U32(0).U32(1).U8(0).Name("A").U8(0).Name("B").Bytes},
        TBadPackage{"TrailingByte", TPackageBytes().U32(0).U32(0).U32(0).U8(0).Bytes},
        TBadPackage{"EmptyRequiredName", TPackageBytes().U32(0).U32(1).Name("").U32(0).Bytes},
        TBadPackage{"EmptyUnitName", TPackageBytes().U32(0).U32(0).U32(1).U8(0).Name("").U8(0).Bytes},
        TBadPackage{"NameLongerThanRest", TPackageBytes().U32(0).U32(1).U8(200).Name("VCL50").U32(0).Bytes},
        TBadPackage{"ControlCharacterInName", TPackageBytes().U32(0).U32(1).Name("VCL\x07").U32(0).Bytes},
        TBadPackage{"SpaceInName", TPackageBytes().U32(0).U32(0).U32(1).U8(0).Name("My Unit").Bytes},
        TBadPackage{"EightBitName", TPackageBytes().U32(0).U32(0).U32(1).U8(0).Name("\xCF\xE0\xEA\xE5\xF2").Bytes},
        TBadPackage{"DeleteCharacterInName", TPackageBytes().U32(0).U32(1).Name("VCL\x7F").U32(0).Bytes}),
    [](const testing::TestParamInfo<TBadPackage>& Info) { return std::string(Info.param.What); });

TEST(PackageInfo, NullDataIsRefused) {
    Vcl::TPackageInfo Read;
    // 12 bytes is the size of an empty but valid block, flags and two counts, so the length gives
    // no reason to refuse it.
    const Vcl::TProblem Problem = Vcl::ReadPackageInfo(nullptr, 12, Read);
    EXPECT_TRUE(Problem);
}

TEST(PackageInfo, WriterRefusesBadNames) {
    for (const std::string& Bad :
         {std::string(), std::string(256, 'N'), std::string("Two words"), std::string("\xC0\xC1")}) {
        // Each name is tried once as a required package and once as a unit, because the two lists
        // are separate and both must be checked. The 256 characters are one more than the length
        // byte can express.
        Vcl::TPackageInfo Required;
        Required.Requires = {Bad};
        EXPECT_THROW(Vcl::WritePackageInfo(Required), std::invalid_argument) << Bad;
        Vcl::TPackageInfo Unit;
        Unit.Contains = {{0, Bad}};
        EXPECT_THROW(Vcl::WritePackageInfo(Unit), std::invalid_argument) << Bad;
    }
}

}  // namespace
