// The resource compiler end to end: the section that it placed into the
// sample module, and runs of the tool itself on manifests made here.
#include <gtest/gtest.h>

#include <sstream>

#include "TestFiles.hpp"
#include "platform/ElfFile.hpp"
#include "resources/IconImage.hpp"
#include "resources/PackageInfo.hpp"
#include "resources/ResourceDirectory.hpp"
#include "resources/Utf16Text.hpp"
#include "resources/VersionInfo.hpp"

namespace {

using Vcl::Testing::TBytes;
using Vcl::Testing::TScratchDirectory;

// RtIcon serves only for a lookup that must find nothing. The sample's icon is stored under
// RtGroupIcon.
constexpr int RtIcon = 3, RtRcdata = 10, RtGroupIcon = 14, RtVersion = 16;

// Copies an entry's bytes into a vector, so that a whole resource can be compared in one check.
TBytes Of(const Vcl::TResourceEntry& Entry) { return TBytes(Entry.Data, Entry.Data + Entry.Size); }

// Checks every resource of the section that Sample.res.json describes.
void ExpectSampleResources(const TBytes& Section) {
    // A failed ASSERT_ leaves only this function, not the test that called it. Within it, the
    // asserts guard the pointers and sizes that the following lines use.
    std::vector<Vcl::TResourceEntry> Entries;
    ASSERT_EQ(Vcl::ReadResourceDirectory(Section.data(), Section.size(), Entries).Text(), "");
    // Seven is the number of resources looked up successfully below, so an extra entry fails here
    // even though nothing asks for it by name. A resource added to the sample manifest needs this
    // count raised and a check of its own.
    EXPECT_EQ(Entries.size(), 7u);

    const Vcl::TResourceEntry* Description = Vcl::FindResourceEntry(Entries, RtRcdata, "DESCRIPTION");
    ASSERT_NE(Description, nullptr);
    std::u16string Text;
    ASSERT_EQ(Vcl::ReadUtf16Text(Description->Data, Description->Size, Text).Text(), "");
    // The text has Cyrillic letters, the sign U+2116 and a character above U+FFFF, so it covers
    // both single units and a surrogate pair.
    EXPECT_TRUE(Text ==
                u"\u041F\u0430\u043A\u0435\u0442 \u0440\u0435\u0441\u0443\u0440\u0441\u043E\u0432 \u2116 1 \U0001D11E");

    const Vcl::TResourceEntry* Options = Vcl::FindResourceEntry(Entries, RtRcdata, "PackageOptions");
    ASSERT_NE(Options, nullptr);
    // The number 48 is stored as four bytes, lowest first.
    EXPECT_EQ(Of(*Options), (TBytes{48, 0, 0, 0}));

    const Vcl::TResourceEntry* Info = Vcl::FindResourceEntry(Entries, RtRcdata, "PACKAGEINFO");
    ASSERT_NE(Info, nullptr);
    Vcl::TPackageInfo Package;
    ASSERT_EQ(Vcl::ReadPackageInfo(Info->Data, Info->Size, Package).Text(), "");
    // The flags are compared as a whole, so a missing flag and an additional one both fail.
    EXPECT_EQ(Package.Flags, Vcl::pfRunOnly | Vcl::pfPackageModule);
    // The names keep the case and the order given here; the comparison is exact.
    EXPECT_EQ(Package.Requires, (std::vector<std::string>{"VCL50", "Dorvbpl1"}));
    // The size is asserted, not just expected, because the next lines index both elements.
    ASSERT_EQ(Package.Contains.size(), 2u);
    EXPECT_EQ(Package.Contains[0].Name, "Sample");
    EXPECT_EQ(Package.Contains[0].Flags, 0);
    EXPECT_EQ(Package.Contains[1].Name, "SampleForm");
    EXPECT_EQ(Package.Contains[1].Flags, Vcl::ufWeakUnit | Vcl::ufOrgWeakUnit);

    const Vcl::TResourceEntry* Version = Vcl::FindResourceEntry(Entries, RtVersion, "1");
    ASSERT_NE(Version, nullptr);
    Vcl::TVersionInfo Record;
    ASSERT_EQ(Vcl::ReadVersionInfo(Version->Data, Version->Size, Record).Text(), "");
    EXPECT_EQ(Record.FileVersion, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
    // The product version differs from the file version in its last two parts, so mixing up the
    // two fields would show.
    EXPECT_EQ(Record.ProductVersion, (std::array<std::uint16_t, 4>{1, 2, 0, 0}));
    EXPECT_EQ(Record.Language, 0x0419);
    EXPECT_EQ(Record.CodePage, 1251);

    // The type is part of the key: an icon asked for under the wrong type is not found.
    EXPECT_EQ(Vcl::FindResourceEntry(Entries, RtIcon, "MAINICON"), nullptr);
    const Vcl::TResourceEntry* Icon = Vcl::FindResourceEntry(Entries, RtGroupIcon, "MainIcon");
    ASSERT_NE(Icon, nullptr);
    Vcl::TIconImage Image;
    ASSERT_EQ(Vcl::ReadIcon(Icon->Data, Icon->Size, Image).Text(), "");
    // The four corners are checked at 32 pixels to a row: index 0 starts the first row, 31 ends
    // it, 31 * 32 = 992 starts the last row and 1023 ends it. Their values all differ, so an image
    // that is mirrored, turned or transposed fails.
    ASSERT_EQ(Image.Pixels.size(), 32u * 32u);
    EXPECT_EQ(Image.Pixels[0], 0u);
    EXPECT_EQ(Image.Pixels[31], 0xFFFF0000u);
    EXPECT_EQ(Image.Pixels[31 * 32], 0xFF00FF00u);
    EXPECT_EQ(Image.Pixels[32 * 32 - 1], 0xFF0000FFu);

    const Vcl::TResourceEntry* Form = Vcl::FindResourceEntry(Entries, RtRcdata, "TSAMPLEFORM");
    ASSERT_NE(Form, nullptr);
    // The form is kept byte for byte, so it is compared with the source file itself and not with a
    // parsed form.
    EXPECT_EQ(Of(*Form), Vcl::Testing::ReadBytes(SAMPLE_SOURCE_DIR "/SampleForm.txt"));

    const Vcl::TResourceEntry* Greeting = Vcl::FindResourceEntry(Entries, RtRcdata, "GREETING");
    ASSERT_NE(Greeting, nullptr);
    // This content is exactly five bytes, with no terminating zero, unlike the UTF-16 description
    // above.
    EXPECT_EQ(Of(*Greeting), (TBytes{'h', 'e', 'l', 'l', 'o'}));
}

// Reads the section back from the linked library and gives it to the same checks that
// WritesTheSectionAndItsDependencies applies to the generated source. If only this test fails, the
// difference arose after the source was written or while the library was being read.
TEST(Vclres, SectionOfTheBuiltModule) {
    const Vcl::Platform::TModuleFile File = Vcl::Platform::InspectModuleFile(SAMPLE_LIBRARY);
    ASSERT_EQ(File.Kind, Vcl::Platform::TModuleFile::SharedLibrary) << File.Problem;
    ASSERT_TRUE(File.HasResources);
    ExpectSampleResources(File.Resources);
}

// The bytes of the section in a source written by vclres.
TBytes SectionInSource(const std::string& Source) {
    // The name with its bracket marks the array's declaration, and the declared size follows
    // directly after it.
    const std::string Declaration = "ResourceSection[";
    const std::size_t Start = Source.find(Declaration);
    // Each search starts where the one before it ended. A search that starts at npos finds nothing
    // and gives npos again, so a single check after all three is enough.
    const std::size_t Open = Source.find('{', Start);
    const std::size_t Close = Source.find("};", Open);
    if (Start == std::string::npos || Open == std::string::npos || Close == std::string::npos) {
        // ASSERT_ macros cannot be used in a function that returns a value, so the failure is
        // recorded by hand and an empty section is returned.
        ADD_FAILURE() << "no section in the source";
        return {};
    }
    TBytes Bytes;
    std::istringstream Numbers(Source.substr(Open + 1, Close - Open - 1));
    // Splits the initializer at its commas. For "1, 2,\n" the pieces are "1", " 2" and "\n";
    // std::stoi skips leading blanks, and the last piece, which is only white space, has to be
    // left out because std::stoi would throw on it.
    for (std::string Number; std::getline(Numbers, Number, ',');)
        if (Number.find_first_not_of(" \n") != std::string::npos)
            Bytes.push_back(static_cast<unsigned char>(std::stoi(Number)));
    // std::stoul stops at the closing bracket, so "[28] = {" gives 28. The declared size must
    // equal the number of values, since C++ would silently fill a longer array with zeros.
    EXPECT_EQ(Bytes.size(), std::stoul(Source.substr(Start + Declaration.size()))) << "the array's size";
    return Bytes;
}

// Runs the tool in a directory of its own. The framework builds a new fixture for each test, so
// files never pass from one test to another, but they do stay between several runs inside one
// test.
class VclresRun : public testing::Test {
protected:
    // The manifests name these two files without a directory, so copies must lie beside the
    // manifest before the tool runs.
    void SetUp() override {
        Vcl::Testing::WriteBytes(Dir / "Quadrants.xpm", Vcl::Testing::ReadBytes(SAMPLE_SOURCE_DIR "/Quadrants.xpm"));
        Vcl::Testing::WriteBytes(Dir / "SampleForm.txt", Vcl::Testing::ReadBytes(SAMPLE_SOURCE_DIR "/SampleForm.txt"));
    }
    // Overwrites the manifest, runs the tool and returns its exit code and messages without
    // judging them. Module.cpp from an earlier run may still be there, so a test has to check the
    // exit code before it takes that file for the result of this run.
    Vcl::Testing::TRun Compile(const std::string& Manifest, std::vector<std::string> Options = {}) {
        Vcl::Testing::WriteText(Dir / "Module.res.json", Manifest);
        // The manifest and the output come first, followed by the options. A dependency file is
        // requested on each run, which lets the tests of failures check that none was written.
        std::vector<std::string> Arguments{Dir / "Module.res.json", Dir / "Module.cpp", "--depfile", Dir / "Module.d"};
        Arguments.insert(Arguments.end(), Options.begin(), Options.end());
        return Vcl::Testing::RunProgram(VCLRES, Arguments);
    }
    // The PACKAGEINFO of the section that the last compilation wrote.
    Vcl::TPackageInfo CompiledPackageInfo() {
        // Works back from the generated source: the array's bytes, then the directory of entries,
        // then the record. Section is kept in a variable of its own because Info->Data is still
        // read further down.
        const TBytes Source = Vcl::Testing::ReadBytes(Dir / "Module.cpp");
        const TBytes Section = SectionInSource(std::string(Source.begin(), Source.end()));
        std::vector<Vcl::TResourceEntry> Entries;
        Vcl::TPackageInfo Package;
        EXPECT_EQ(Vcl::ReadResourceDirectory(Section.data(), Section.size(), Entries).Text(), "");
        const Vcl::TResourceEntry* Info = Vcl::FindResourceEntry(Entries, RtRcdata, "PACKAGEINFO");
        // The function returns a value, so it cannot assert. It records the failure and returns
        // the default record, and the caller's own checks run on that.
        if (!Info) {
            ADD_FAILURE() << "no PACKAGEINFO";
            return Package;
        }
        EXPECT_EQ(Vcl::ReadPackageInfo(Info->Data, Info->Size, Package).Text(), "");
        return Package;
    }
    TScratchDirectory Dir;
};

// The same manifest as the sample module's, with its files beside it.
TEST_F(VclresRun, WritesTheSectionAndItsDependencies) {
    // This manifest is the sample module's own, so ExpectSampleResources can check the result
    // unchanged.
    const TBytes Manifest = Vcl::Testing::ReadBytes(SAMPLE_SOURCE_DIR "/Sample.res.json");
    const Vcl::Testing::TRun Run = Compile(std::string(Manifest.begin(), Manifest.end()));
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    const TBytes Source = Vcl::Testing::ReadBytes(Dir / "Module.cpp");
    const std::string Text(Source.begin(), Source.end());
    // The array must carry the section attribute, for it is the attribute that makes the compiler
    // place it in the named section of the module.
    EXPECT_NE(Text.find("gnu::section(\"vcl_resources\")"), std::string::npos);
    ExpectSampleResources(SectionInSource(Text));
    const TBytes Deps = Vcl::Testing::ReadBytes(Dir / "Module.d");
    // The dependency file is one make rule: the output, a colon, then the form and icon files that
    // were read. The comparison is exact, so the order counts, and the manifest itself is not
    // listed.
    EXPECT_EQ(std::string(Deps.begin(), Deps.end()),
              Dir / "Module.cpp" + ": " + Dir / "Quadrants.xpm" + " " + Dir / "SampleForm.txt" + "\n");
}

// There is no "requires" key at all, because with --requires even an empty list under that key is
// refused, as a later test shows.
const char* const PackageWithoutRequires =
    R"({"resources": [{"name": "PACKAGEINFO", "packageinfo": {"flags": ["PackageModule"], "contains": [{"name": "Unit1"}]}}]})";

// The build names the required packages; the rest of PACKAGEINFO is the manifest's.
TEST_F(VclresRun, TakesTheRequiredPackagesFromTheBuild) {
    struct TCase {
        const char* List;
        std::vector<std::string> Requires;
    };
    // An empty argument means no required packages, not one package with an empty name. The three
    // cases cover two names, one name and none.
    for (const TCase& Case :
         {TCase{"VCL50,DORVBPL1", {"VCL50", "DORVBPL1"}}, TCase{"VCL50", {"VCL50"}}, TCase{"", {}}}) {
        SCOPED_TRACE(Case.List);
        const Vcl::Testing::TRun Run = Compile(PackageWithoutRequires, {"--requires", Case.List});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
        const Vcl::TPackageInfo Package = CompiledPackageInfo();
        EXPECT_EQ(Package.Requires, Case.Requires);
        // The flags and the unit come from the manifest and must be unchanged by the list from the
        // command line.
        EXPECT_EQ(Package.Flags, Vcl::pfPackageModule);
        ASSERT_EQ(Package.Contains.size(), 1u);
        EXPECT_EQ(Package.Contains[0].Name, "Unit1");
    }
}

// One owner of the list: a manifest that names required packages too is refused, as is a
// name that PACKAGEINFO cannot hold; the earlier output stays.
TEST_F(VclresRun, RefusesRequiredPackagesGivenTwiceOrBadlyNamed) {
    struct TCase {
        const char* Manifest;
        const char* List;
        const char* Problem;
    };
    // The first two cases show that the presence of the key is what conflicts, whether its list is
    // empty or not. The other three have a manifest that is fine and a bad list: "VCL50," ends in
    // an empty name, "VCL50,,DORVBPL1" has one in the middle, and "VCL 50" contains a blank.
    const TCase Cases[] = {
        {R"({"resources": [{"name": "PACKAGEINFO", "packageinfo": {"requires": ["VCL50"]}}]})", "VCL50",
         "which the build gives"},
        {R"({"resources": [{"name": "PACKAGEINFO", "packageinfo": {"requires": []}}]})", "VCL50",
         "which the build gives"},
        {PackageWithoutRequires, "VCL50,", "invalid name in PACKAGEINFO"},
        {PackageWithoutRequires, "VCL50,,DORVBPL1", "invalid name in PACKAGEINFO"},
        {PackageWithoutRequires, "VCL 50", "invalid name in PACKAGEINFO"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Manifest) + " --requires " + Case.List);
        // Written anew for each case, so that an output damaged by one case cannot affect the
        // next.
        Vcl::Testing::WriteText(Dir / "Module.cpp", "earlier output");
        const Vcl::Testing::TRun Run = Compile(Case.Manifest, {"--requires", Case.List});
        // Exit code 1 means that the input was refused. Wrong use of the command line gives 2.
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_NE(Run.Errors.find(Case.Problem), std::string::npos) << Run.Errors;
        const TBytes Output = Vcl::Testing::ReadBytes(Dir / "Module.cpp");
        EXPECT_EQ(std::string(Output.begin(), Output.end()), "earlier output");
    }
}

// A module without PACKAGEINFO (a program) has nothing to take the list into.
TEST_F(VclresRun, RequiredPackagesOfAModuleWithoutPackageInfoAreNotWritten) {
    // The option is accepted here and has no effect: the run succeeds, and the only entry is the
    // text resource, with no PACKAGEINFO made up to hold the list.
    const Vcl::Testing::TRun Run = Compile(R"({"resources": [{"name": "A", "text": "a"}]})", {"--requires", "VCL50"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    const TBytes Source = Vcl::Testing::ReadBytes(Dir / "Module.cpp");
    const TBytes Section = SectionInSource(std::string(Source.begin(), Source.end()));
    std::vector<Vcl::TResourceEntry> Entries;
    ASSERT_EQ(Vcl::ReadResourceDirectory(Section.data(), Section.size(), Entries).Text(), "");
    EXPECT_EQ(Entries.size(), 1u);
}

// The entries of the section that the last compilation wrote.
std::vector<Vcl::TResourceEntry> CompiledEntries(const std::string& Source, TBytes& Section) {
    // The bytes go into the caller's variable, not a local one, because each entry refers to its
    // data by a bare pointer and is used after this function returns. The caller has to keep
    // Section unchanged for as long as it uses the entries.
    Section = SectionInSource(Source);
    std::vector<Vcl::TResourceEntry> Entries;
    EXPECT_EQ(Vcl::ReadResourceDirectory(Section.data(), Section.size(), Entries).Text(), "");
    return Entries;
}

// A form description is stored as written, named after the class of its root
// object unless the manifest names it, and read by the build as the class
// library reads it.
TEST_F(VclresRun, NamesAFormDescriptionAfterItsClass) {
    // The same file is given twice. The first resource has no name and gets TSAMPLEFORM, the
    // second keeps the name SECOND, and both must hold the same bytes.
    const Vcl::Testing::TRun Run =
        Compile(R"({"resources": [{"form": "SampleForm.txt"}, {"name": "SECOND", "form": "SampleForm.txt"}]})");
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    const TBytes Source = Vcl::Testing::ReadBytes(Dir / "Module.cpp");
    TBytes Section;
    const std::vector<Vcl::TResourceEntry> Entries = CompiledEntries(std::string(Source.begin(), Source.end()), Section);
    ASSERT_EQ(Entries.size(), 2u);
    for (const char* Name : {"TSAMPLEFORM", "SECOND"}) {
        const Vcl::TResourceEntry* Form = Vcl::FindResourceEntry(Entries, RtRcdata, Name);
        ASSERT_NE(Form, nullptr) << Name;
        EXPECT_EQ(Of(*Form), Vcl::Testing::ReadBytes(SAMPLE_SOURCE_DIR "/SampleForm.txt")) << Name;
    }
    const TBytes Deps = Vcl::Testing::ReadBytes(Dir / "Module.d");
    // Only the presence of the path is checked, so the test does not fix how often a file used by
    // two resources is listed.
    EXPECT_NE(std::string(Deps.begin(), Deps.end()).find(Dir / "SampleForm.txt"), std::string::npos);
}

// Expects the tool to parse a form before storing it, to report the form's file name and the line
// of the error, and to leave the earlier output alone.
TEST_F(VclresRun, RefusesAFormDescriptionThatTheClassLibraryWouldRefuse) {
    struct TCase {
        const char* Description;
        const char* Problem;
    };
    const TCase Cases[] = {
        {"object Form1: TForm1\n  Caption = 'a'\n  Width = \nend\n", "form Bad.dfm: line 4: "},
        {"object Form1: TForm1\nend\nobject Form2: TForm2\nend\n", "form Bad.dfm: line 3: "},
        {"", "form Bad.dfm: line 1: "},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Description);
        Vcl::Testing::WriteText(Dir / "Bad.dfm", Case.Description);
        Vcl::Testing::WriteText(Dir / "Module.cpp", "earlier output");
        // The second manifest names the resource itself, so no name has to be taken from the form.
        // The description must be refused all the same.
        for (const char* Manifest :
             {R"({"resources": [{"form": "Bad.dfm"}]})", R"({"resources": [{"name": "TFORM1", "form": "Bad.dfm"}]})"}) {
            const Vcl::Testing::TRun Run = Compile(Manifest);
            EXPECT_EQ(Run.ExitCode, 1);
            EXPECT_NE(Run.Errors.find(Case.Problem), std::string::npos) << Run.Errors;
            const TBytes Output = Vcl::Testing::ReadBytes(Dir / "Module.cpp");
            EXPECT_EQ(std::string(Output.begin(), Output.end()), "earlier output");
        }
    }
}

// What becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores. Problem is a part of the expected message, not the whole of it.
struct TBadManifest {
    const char* What;
    const char* Manifest;
    const char* Problem;
};

// VclresRun is already a testing::Test, so only the parameter interface is added. TestWithParam
// would bring in testing::Test a second time.
class BadManifest : public VclresRun, public testing::WithParamInterface<TBadManifest> {};

// A failed compilation says why and leaves an earlier output as it was.
TEST_P(BadManifest, IsRefusedAndTheOutputIsKept) {
    Vcl::Testing::WriteText(Dir / "Module.cpp", "earlier output");
    const Vcl::Testing::TRun Run = Compile(GetParam().Manifest);
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Errors.find(GetParam().Problem), std::string::npos) << Run.Errors;
    // The message must name the manifest as well as the problem, so that the failing input can be
    // found in a build's output.
    EXPECT_NE(Run.Errors.find("Module.res.json"), std::string::npos) << Run.Errors;
    const TBytes Output = Vcl::Testing::ReadBytes(Dir / "Module.cpp");
    EXPECT_EQ(std::string(Output.begin(), Output.end()), "earlier output");
    // No dependency file may appear either, not even when the manifest was readable and only its
    // content was refused.
    EXPECT_FALSE(Vcl::Testing::FileExists(Dir / "Module.d"));
}

// Limits are tried just outside the range: 4294967296 is one more than a uint32 holds, and 256 one
// more than a unit's flags hold. The duplicate is "A" with "a", so names are compared without
// regard to case. IconNotXpm uses a file that SetUp has copied, so it fails on the content and not
// on a missing file. Misspelled keys such as "flie" are errors and are not passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadManifest,
    testing::Values(
        TBadManifest{"NotJson", R"({"resources": [)", "parse error"},
        TBadManifest{"NoResources", R"({"resource": []})", "list \"resources\""},
        TBadManifest{"ResourceWithoutName", R"({"resources": [{"text": "a"}]})", "\"name\""},
        TBadManifest{"NameNotText", R"({"resources": [{"name": 5, "text": "a"}]})", "resource name is not a text"},
        TBadManifest{"BadName", R"({"resources": [{"name": "TWO WORDS", "text": "a"}]})", "invalid resource name"},
        TBadManifest{"Duplicate", R"({"resources": [{"name": "A", "text": "a"}, {"name": "a", "text": "b"}]})",
                     "given twice"},
        TBadManifest{"UnknownType", R"({"resources": [{"name": "A", "type": "BITMAP", "text": "a"}]})",
                     "resource A: unknown resource type BITMAP"},
        TBadManifest{"UnknownKey", R"({"resources": [{"name": "A", "flie": "x", "text": "a"}]})",
                     "unknown key \"flie\""},
        TBadManifest{"NoContent", R"({"resources": [{"name": "A"}]})", "resource A: it has no content"},
        TBadManifest{"TwoContents", R"({"resources": [{"name": "A", "text": "a", "uint32": 1}]})", "two contents"},
        TBadManifest{"MissingFile", R"({"resources": [{"name": "A", "file": "Missing.bin"}]})", "cannot read"},
        TBadManifest{"MissingForm", R"({"resources": [{"form": "Missing.dfm"}]})", "form Missing.dfm: cannot read"},
        TBadManifest{"FormNotText", R"({"resources": [{"form": 5}]})", "\"form\" is not a text"},
        TBadManifest{"TextNotText", R"({"resources": [{"name": "A", "text": 5}]})", "\"text\" is not a text"},
        TBadManifest{"NegativeUint32", R"({"resources": [{"name": "A", "uint32": -1}]})", "0 to 4294967295"},
        TBadManifest{"WideUint32", R"({"resources": [{"name": "A", "uint32": 4294967296}]})", "0 to 4294967295"},
        TBadManifest{"Uint32AsText", R"({"resources": [{"name": "A", "uint32": "48"}]})", "0 to 4294967295"},
        TBadManifest{"UnknownPackageFlag", R"({"resources": [{"name": "P", "packageinfo": {"flags": ["Design"]}}]})",
                     "unknown package flag \"Design\""},
        TBadManifest{"UnknownPackageKey", R"({"resources": [{"name": "P", "packageinfo": {"require": []}}]})",
                     "unknown key \"require\""},
        TBadManifest{"RequiresNotList", R"({"resources": [{"name": "P", "packageinfo": {"requires": "VCL50"}}]})",
                     "not a list"},
        TBadManifest{"BadRequiredName", R"({"resources": [{"name": "P", "packageinfo": {"requires": ["VCL 50"]}}]})",
                     "invalid name in PACKAGEINFO"},
        TBadManifest{"UnitWithoutName",
                     R"({"resources": [{"name": "P", "packageinfo": {"contains": [{"flags": 0}]}}]})",
                     "unit is not given"},
        TBadManifest{"WideUnitFlags",
                     R"({"resources": [{"name": "P", "packageinfo": {"contains": [{"name": "U", "flags": 256}]}}]})",
                     "0 to 255"},
        TBadManifest{"NegativeUnitFlags",
                     R"({"resources": [{"name": "P", "packageinfo": {"contains": [{"name": "U", "flags": -4}]}}]})",
                     "0 to 255"},
        TBadManifest{"IconNotXpm", R"({"resources": [{"name": "MAINICON", "icon": "SampleForm.txt"}]})",
                     "resource MAINICON: not an XPM image"},
        TBadManifest{"BadVersion", R"({"resources": [{"name": "V", "type": "VERSION", "version": {"file": "1.0"}}]})",
                     "resource V: the version"}),
    [](const testing::TestParamInfo<TBadManifest>& Info) { return std::string(Info.param.What); });

// The mistakes are a missing output, an option without its value, an unknown option and an option
// given twice. No M.json is created, so the arguments have to be refused before the manifest is
// opened, and the fixture with its directory is not needed.
TEST(Vclres, UsageIsExplained) {
    const std::vector<std::vector<std::string>> Usages = {
        {"only-one-argument"},
        {"M.json", "M.cpp", "--depfile"},
        {"M.json", "M.cpp", "--requires"},
        {"M.json", "M.cpp", "--unknown", "x"},
        {"M.json", "M.cpp", "--requires", "A", "--requires", "B"},
        {"M.json", "M.cpp", "--depfile", "a.d", "--depfile", "b.d"},
    };
    for (const auto& Arguments : Usages) {
        const Vcl::Testing::TRun Run = Vcl::Testing::RunProgram(VCLRES, Arguments);
        // Code 2 keeps wrong usage apart from a refused manifest, which gives 1.
        EXPECT_EQ(Run.ExitCode, 2) << Arguments.back();
        EXPECT_NE(Run.Errors.find("usage"), std::string::npos) << Run.Errors;
    }
}

}  // namespace
