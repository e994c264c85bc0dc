// A module's resources of every kind, made at build time from a manifest
// (Sample.res.json, this program's own) and read back from the loaded module
// through FindResourceA, LoadResource, LockResource and SizeofResource, their
// contents through the run-time package's readers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resources/PackageInfo.hpp"
#include "resources/Utf16Text.hpp"
#include "VersionRecord.hpp"

namespace {

// A resource's bytes; Found is false when the module has none of that type and name.
struct TRead {
    bool Found = false;
    std::vector<unsigned char> Bytes;
};

// Copies a resource of this module into a vector. A missing resource is returned as Found = false
// without failing the test, so callers can also check that something is absent.
TRead Read(const char* Name, int Type) {
    TRead Result;
    const HRSRC Info = FindResourceA(HInstance, Name, Type);
    if (!Info) return Result;
    Result.Found = true;
    const auto* Data = static_cast<const unsigned char*>(LockResource(LoadResource(HInstance, Info)));
    const DWORD Size = SizeofResource(HInstance, Info);
    // The ASSERT macros work only in functions that return void, so this failure does not leave
    // the function and the pointer must be tested again before the copy.
    EXPECT_NE(Data, nullptr) << Name;
    if (Data) Result.Bytes.assign(Data, Data + Size);
    return Result;
}

// Reads a whole file from this test's source folder. When the variable is not set the test is
// marked as failed, but the path falls back to the current directory so that no null pointer
// reaches the string. Binary mode keeps line ends as they are, as the caller compares bytes.
std::string SourceFile(const std::string& Name) {
    const char* Dir = std::getenv("DORV_SOURCE_DIR");
    EXPECT_NE(Dir, nullptr) << "DORV_SOURCE_DIR is not set";
    std::ifstream In(std::string(Dir ? Dir : ".") + "/vcl/tests/resources/" + Name, std::ios::binary);
    EXPECT_TRUE(In) << Name;
    return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

TEST(ModuleResources, DescriptionIsItsUtf16Text) {
    const TRead Description = Read("DESCRIPTION", RT_RCDATA);
    ASSERT_TRUE(Description.Found);
    std::u16string Text;
    const Vcl::TProblem Problem = Vcl::ReadUtf16Text(Description.Bytes.data(), Description.Bytes.size(), Text);
    ASSERT_FALSE(Problem) << Problem.Text();
    // The last character lies above U+FFFF and takes two UTF-16 units, so the comparison also
    // covers surrogate pairs.
    EXPECT_EQ(Text, u"Пакет ресурсов № 1 𝄞");
}

TEST(ModuleResources, PackageOptionsAndPackageInfoAreTheManifests) {
    const TRead Options = Read("PACKAGEOPTIONS", RT_RCDATA);
    ASSERT_TRUE(Options.Found);
    // The whole resource is compared, its length included, so padding counted into the size would
    // fail here.
    EXPECT_EQ(Options.Bytes, (std::vector<unsigned char>{48, 0, 0, 0}));

    const TRead Block = Read("PACKAGEINFO", RT_RCDATA);
    ASSERT_TRUE(Block.Found);
    Vcl::TPackageInfo Info;
    const Vcl::TProblem Problem = Vcl::ReadPackageInfo(Block.Bytes.data(), Block.Bytes.size(), Info);
    ASSERT_FALSE(Problem) << Problem.Text();
    // Tested for equality, so a flag too many fails as well as a missing one.
    EXPECT_EQ(Info.Flags, Vcl::pfRunOnly | Vcl::pfPackageModule);
    EXPECT_EQ(Info.Requires, (std::vector<std::string>{"VCL50", "Dorvbpl1"}));
    // Stops the test on a wrong count, since the lines below index the vector directly.
    ASSERT_EQ(Info.Contains.size(), 2u);
    EXPECT_EQ(Info.Contains[0].Name, "Sample");
    EXPECT_EQ(Info.Contains[1].Name, "SampleForm");
    EXPECT_EQ(Info.Contains[1].Flags, 12);
}

TEST(ModuleResources, VersionRecordHoldsTheVersionsLanguageAndCodePage) {
    const TRead Record = Read("1", RT_VERSION);
    ASSERT_TRUE(Record.Found);
    Vcl::TVersionInfo Info;
    const Vcl::TProblem Problem = ReadModuleVersion(Record.Bytes.data(), Record.Bytes.size(), Info);
    ASSERT_FALSE(Problem) << Problem.Text();
    // The two versions differ in their last two parts, so a reader that mixed them up would be
    // noticed.
    EXPECT_EQ(Info.FileVersion, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(Info.ProductVersion, (std::array<std::uint16_t, 4>{1, 2, 0, 0}));
    EXPECT_EQ(Info.Language, 0x0419);
    EXPECT_EQ(Info.CodePage, 1251);
}

TEST(ModuleResources, MainIconIsAnIconDirectory) {
    const TRead Icon = Read("MAINICON", RT_GROUP_ICON);
    ASSERT_TRUE(Icon.Found);
    // Reserved 0, type 1 (icon), then the number of images.
    ASSERT_GE(Icon.Bytes.size(), 6u);
    EXPECT_EQ(std::vector<unsigned char>(Icon.Bytes.begin(), Icon.Bytes.begin() + 4),
              (std::vector<unsigned char>{0, 0, 1, 0}));
    EXPECT_GE(Icon.Bytes[4] | Icon.Bytes[5] << 8, 1);
}

TEST(ModuleResources, FilesAndTextsAreTheirBytesExactly) {
    const TRead Form = Read("TSampleForm", RT_RCDATA);
    ASSERT_TRUE(Form.Found);
    // The form must match its source file byte for byte, without conversion of line ends or an
    // added terminator.
    EXPECT_EQ(std::string(Form.Bytes.begin(), Form.Bytes.end()), SourceFile("SampleForm.txt"));
    const TRead Greeting = Read("Greeting", RT_RCDATA);
    ASSERT_TRUE(Greeting.Found);
    EXPECT_EQ(std::string(Greeting.Bytes.begin(), Greeting.Bytes.end()), "hello");
}

TEST(ModuleResources, AreFoundByNameWhateverItsCaseAndByTheirOwnTypeOnly) {
    for (const char* Name : {"greeting", "GREETING", "GrEeTiNg", "tsampleform"})
        EXPECT_TRUE(Read(Name, RT_RCDATA).Found) << Name;
    // The name exists here, but under RT_RCDATA, so a lookup that ignored the type would wrongly
    // succeed.
    EXPECT_FALSE(Read("Greeting", RT_VERSION).Found);
    EXPECT_FALSE(Read("MAINICON", RT_RCDATA).Found);
    // One name is longer than "Greeting" and the next is a prefix of it, so a comparison that
    // stopped at the shorter length would be caught.
    EXPECT_FALSE(Read("Greetings", RT_RCDATA).Found);
    EXPECT_FALSE(Read("Greet", RT_RCDATA).Found);
    // The same name is found through HInstance above; with a module handle of 0 the lookup must
    // give null.
    EXPECT_EQ(FindResourceA(0, "GREETING", RT_RCDATA), nullptr);
}

}  // namespace
