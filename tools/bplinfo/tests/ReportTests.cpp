// bplinfo's report of the shipped modules: their package resources, exported
// names, the text report and the form descriptions.
#include "BplinfoTestSupport.hpp"

#include <algorithm>
#include <tuple>

#include "platform/ScreenLook.hpp"

namespace {

using namespace BplinfoTests;

// --- The package resources, as the packages declare them ---------------------

struct TPackageCase {
    const char* File;
    const char* Description;
    std::vector<std::string> Requires;
    // In the order of the package's own table, which the test compares too.
    std::vector<std::pair<std::string, int>> Contains;  // name, unit flags
};

// GoogleTest finds this by argument-dependent lookup and names the file in a failure instead of
// dumping the bytes of the struct.
void PrintTo(const TPackageCase& Case, std::ostream* Out) { *Out << Case.File; }

class PackageResources : public testing::TestWithParam<TPackageCase> {};

TEST_P(PackageResources, AreReadFromTheFile) {
    const TPackageCase& Case = GetParam();
    const json R = Report(Modules + Case.File);
    EXPECT_EQ(R["kind"], "package");
    EXPECT_EQ(R["description"], Case.Description);
    // Bits 0, 2, 27 and 30.
    EXPECT_EQ(R["packageinfo"]["flags"], 0x48000005u);
    // 0x48000005 is 0x40000000 + 0x08000000 + 4 + 1; the names are expected from the lowest bit
    // up.
    EXPECT_EQ(R["packageinfo"]["flag_names"], json({"NeverBuild", "RunOnly", "ProducerCpp", "PackageModule"}));
    EXPECT_EQ(R["packageinfo"]["requires"], json(Case.Requires));
    std::vector<std::pair<std::string, int>> Contains;
    for (const json& Unit : R["packageinfo"]["contains"]) Contains.emplace_back(Unit["name"], Unit["flags"]);
    EXPECT_EQ(Contains, Case.Contains);
    // Entry 1 is Windows, the first unit after Sysinit in SystemUnits; its flags 0x0C are two
    // bits, 8 and 4, hence two names.
    EXPECT_EQ(R["packageinfo"]["contains"][1]["flag_names"], json({"WeakUnit", "OrgWeakUnit"}));
    EXPECT_EQ(R["options"], 48);
    EXPECT_EQ(R["version"],
              json({{"file", "1.0.0.0"}, {"product", "1.0.0.0"}, {"language", 0x0419}, {"code_page", 1251}}));
}

// The units that both shipped packages list ahead of their own. The order is part of what is
// checked, and Windows must stay second for the look at entry 1 above.
const std::vector<std::pair<std::string, int>> SystemUnits = {
    {"Sysinit", 0}, {"Windows", 0x0C}, {"messages", 0x0C}, {"Commctrl", 0x0C}, {"Imm", 0x0C}, {"Winspool", 0x0C}};

// Takes the names by value so that it can move them into the result, each with flags 0. For
// Dorvbpl2 and Fbpl2 that makes 6 + 2 = 8 entries with Fbpl2 the eighth, the number that the text
// report gives it.
std::vector<std::pair<std::string, int>> WithOwnUnits(std::vector<std::string> Own) {
    std::vector<std::pair<std::string, int>> Units = SystemUnits;
    for (std::string& Unit : Own) Units.emplace_back(std::move(Unit), 0);
    return Units;
}

// The stem serves as the test's name because GoogleTest accepts no dot in one.
INSTANTIATE_TEST_SUITE_P(
    Shipped, PackageResources,
    testing::Values(TPackageCase{"Dorvbpl1.bpl", "Dorv1", {"VCL50"}, WithOwnUnits({"Dorvbpl1", "Fbpl1", "Etrfbpl1"})},
                    TPackageCase{"Dorvbpl2.bpl", "Dorv2", {"VCL50", "DORVBPL1"}, WithOwnUnits({"Dorvbpl2", "Fbpl2"})}),
    [](const auto& Info) { return std::filesystem::path(Info.param.File).stem().string(); });

TEST(PackageResourcesOf, SecondPackageListsItsResources) {
    const json R = Report(Modules + "Dorvbpl2.bpl");
    std::vector<std::tuple<std::string, std::string, bool>> Resources;
    for (const json& Resource : R["resources"])
        Resources.emplace_back(Resource["kind"], Resource["name"], Resource["form"]);
    // The whole list is compared, order included, so a resource that is added, dropped or moved
    // fails here. Only TFORM2 counts as a form, though three others are RCDATA as well.
    EXPECT_EQ(Resources, (std::vector<std::tuple<std::string, std::string, bool>>{{"RCDATA", "DESCRIPTION", false},
                                                                                  {"RCDATA", "PACKAGEINFO", false},
                                                                                  {"RCDATA", "PACKAGEOPTIONS", false},
                                                                                  {"RCDATA", "TFORM2", true},
                                                                                  {"GROUP_ICON", "MAINICON", false},
                                                                                  {"VERSION", "1", false}}));
    // Looking up a name that the report lacks yields 0 from the map, so a missing resource shows
    // as a wrong size below.
    std::map<std::string, std::size_t> Sizes;
    for (const json& Resource : R["resources"]) Sizes[Resource["name"]] = Resource["size"];
    EXPECT_EQ(Sizes["DESCRIPTION"], 12u);  // "Dorv2" and a zero, in UTF-16
    EXPECT_EQ(Sizes["PACKAGEOPTIONS"], 4u);
    EXPECT_EQ(Sizes["1"], 28u);
    EXPECT_EQ(Sizes["TFORM2"], Contents(DORV_SOURCE_DIR "/dorvbpl2/Fbpl2.dfm").size());
    // The description is stored byte for byte as its source file, so both the size and the text
    // are taken from that file and an edit of the form needs no change here.
    EXPECT_EQ(R["forms"]["TFORM2"], Contents(DORV_SOURCE_DIR "/dorvbpl2/Fbpl2.dfm"));
}

// --- Exported names ----------------------------------------------------------

struct TExportsCase {
    const char* File;
    // The whole interface of the module: the test compares for equality, so a name exported by
    // accident fails just as a lost one does.
    std::vector<std::pair<std::string, std::string>> Exports;  // name, kind; sorted by name
};

void PrintTo(const TExportsCase& Case, std::ostream* Out) { *Out << Case.File; }

class ExportedNames : public testing::TestWithParam<TExportsCase> {};

TEST_P(ExportedNames, AreTheModulesInterface) {
    const json R = Report(Modules + GetParam().File);
    std::vector<std::pair<std::string, std::string>> Exports;
    for (const json& Export : R["exports"]) Exports.emplace_back(Export["name"], Export["kind"]);
    EXPECT_EQ(Exports, GetParam().Exports);
}

// Sorted by character code, where '@' comes before the capitals and those before '_'. The packages
// export a plain Initialize and Finalize besides the entries of their units; the program has none
// of its own.
INSTANTIATE_TEST_SUITE_P(Shipped, ExportedNames,
                         testing::Values(TExportsCase{"Dorvexe",
                                                      {{"@@Fmain@Finalize", "function"},
                                                       {"@@Fmain@Initialize", "function"},
                                                       {"@@Leupfun@Finalize", "function"},
                                                       {"@@Leupfun@Initialize", "function"},
                                                       {"@LEUP_GetFunAdr$qqrrx17System@AnsiStringt1pi", "function"},
                                                       {"@LEUP_void$qqrrx17System@AnsiStringt1", "function"},
                                                       {"@Test_Get$qqrv", "function"},
                                                       {"@Test_Set$qqri", "function"},
                                                       {"_F_Main", "variable"}}},
                                         TExportsCase{"Dorvbpl1.bpl",
                                                      {{"@@Dorvbpl1@Finalize", "function"},
                                                       {"@@Dorvbpl1@Initialize", "function"},
                                                       {"@@Etrfbpl1@Finalize", "function"},
                                                       {"@@Etrfbpl1@Initialize", "function"},
                                                       {"@@Fbpl1@Finalize", "function"},
                                                       {"@@Fbpl1@Initialize", "function"},
                                                       {"@FBpl1Show$qqrv", "function"},
                                                       {"Finalize", "function"},
                                                       {"Initialize", "function"},
                                                       {"_PublicString_Dorv", "variable"}}},
                                         TExportsCase{"Dorvbpl2.bpl",
                                                      {{"@@Dorvbpl2@Finalize", "function"},
                                                       {"@@Dorvbpl2@Initialize", "function"},
                                                       {"@@Fbpl2@Finalize", "function"},
                                                       {"@@Fbpl2@Initialize", "function"},
                                                       {"@FBpl2Show$qqrv", "function"},
                                                       {"@FBpl2Show2$qqrv", "function"},
                                                       {"Finalize", "function"},
                                                       {"Initialize", "function"}}}),
                         [](const auto& Info) { return std::filesystem::path(Info.param.File).stem().string(); });

// What the file says is what the loaded package answers: every name is found
// by GetProcAddress, at the address that the file gives; of a name given twice,
// the row that GetProcAddress answers with.
class ExportedNamesOfPackage : public testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(ExportedNamesOfPackage, AreWhatGetProcAddressFinds) {
    // Shadowed is how many rows the report leaves out because another row of the same name is the
    // one that answers; NameTwice.bpl has one.
    const auto& [File, Shadowed] = GetParam();
    const json R = Report(Modules + File);
    EXPECT_EQ(R["shadowed_exports"], Shadowed);
    // Loads by bare file name, while the report was read from Modules. The addresses can agree
    // only if the lookup leads to the same file.
    const HINSTANCE Package = Sysutils::LoadPackage(File);
    // By the old Windows convention a handle of 32 or less is an error code. The test stops here,
    // as the lookups below need a real module.
    ASSERT_GT(Package, 32);
    for (const json& Export : R["exports"]) {
        const std::string Name = Export["name"];
        void* const Address = Windows::GetProcAddress(Package, Name.c_str());
        ASSERT_NE(Address, nullptr) << Name;
        const void* const Image = Vcl::Platform::ImageOf(Address);
        ASSERT_NE(Image, nullptr) << Name;
        // The file is mapped at an address that may differ from run to run, so the load address is
        // taken off first: 0x7f0000001200 in an image loaded at 0x7f0000000000 gives 0x1200, which
        // is what the file can say.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Address) - Vcl::Platform::ImageLoadAddress(Image),
                  Export["address"].get<std::uintptr_t>())
            << Name;
    }
    Sysutils::UnloadPackage(Package);
}

INSTANTIATE_TEST_SUITE_P(Packages, ExportedNamesOfPackage,
                         testing::Values(std::pair{"Dorvbpl2.bpl", 0}, std::pair{"Dorvbpl1.bpl", 0},
                                         std::pair{"NameTwice.bpl", 1}),
                         [](const auto& Info) { return std::filesystem::path(Info.param.first).stem().string(); });

TEST(ExportedNamesOf, RunTimePackageAreTheClassLibrarysUnitEntries) {
    const json R = Report(Modules + "Vcl50.bpl");
    EXPECT_EQ(R["kind"], "package");
    // The run-time package is the root of the others: it requires nothing, where the shipped
    // packages name VCL50.
    EXPECT_EQ(R["packageinfo"]["requires"], json::array());
    EXPECT_EQ(Names(R["packageinfo"]["contains"]),
              (std::vector<std::string>{"Sysinit",  "System",   "Sysconst", "Sysutils", "Activex", "Math",
                                        "Flatsb",   "Multimon", "Consts",   "Typinfo",  "Classes", "Graphics",
                                        "Contnrs",  "Clipbrd",  "Imglist",  "Actnlist", "Menus",   "Controls",
                                        "Stdctrls", "Stdactns", "Forms",    "Printers"}));
    const std::vector<std::string> Exports = Names(R["exports"]);
    // A sample of the units, not the whole table: the class library may export more without
    // failing this test, unlike the exact lists above.
    for (const char* Unit : {"System", "Sysutils", "Classes", "Controls", "Forms", "Printers"})
        for (const char* Entry : {"Initialize", "Finalize"})
            EXPECT_THAT(Exports, testing::Contains(std::string("@@") + Unit + "@" + Entry));
    EXPECT_TRUE(std::is_sorted(Exports.begin(), Exports.end()));
}

// --- The text report ---------------------------------------------------------

TEST(TextReport, ShowsTheSecondPackage) {
    const TProgramRun Run = Bplinfo({Modules + "Dorvbpl2.bpl"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    // The spacing belongs to what is checked. A piece that ends in a line break fixes the end of
    // its line too; the one for TFORM2 stops at the name, so its size stays open. The option value
    // is shown twice, 48 being 0x30.
    for (const char* Line :
         {": a package\n", "Description  \"Dorv2\"\n",
          "Flags        0x48000005 NeverBuild RunOnly ProducerCpp PackageModule\n", "Requires     VCL50, DORVBPL1\n",
          "2. Windows  0x0C WeakUnit OrgWeakUnit\n", "8. Fbpl2    0\n", "Options      48 (0x00000030)\n",
          "Version      file 1.0.0.0, product 1.0.0.0, language 0x0419, code page 1251\n", "RCDATA     TFORM2",
          "@FBpl2Show2$qqrv      function FBpl2Show2()\n",
          "Unload       will unload: nothing in the file keeps it mapped\n"})
        EXPECT_THAT(Run.Output, HasSubstr(Line));
}

TEST(TextReport, ShowsTheProgram) {
    const TProgramRun Run = Bplinfo({Modules + "Dorvexe"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    EXPECT_THAT(Run.Output, HasSubstr(": a program\n"));
    // The 804 bytes are the length of host/Fmain.dfm, which the program stores unchanged, so an
    // edit that alters that file's length has to change this number too.
    EXPECT_THAT(Run.Output, HasSubstr("TF_MAIN         804 bytes, form description"));
    EXPECT_THAT(Run.Output, HasSubstr("PACKAGEINFO  none\n"));
    EXPECT_THAT(Run.Output, HasSubstr("Unload       a program: it stays until it ends\n"));
}

// --- The unit table's verdict -----------------------------------------------

// A module that requires a package and runs none of its units reads whatever
// state the modules that ran them left, or none. bplinfo reads the table from
// the file, finds the required package and names the fault; a sound table
// adds no line, no key, and passes --verify.
struct TVerdictCase {
    const char* File;
    // The text of the faults alone, without the file name that --verify puts before them; empty
    // for a sound table.
    std::vector<std::string> Faults;
};

void PrintTo(const TVerdictCase& Case, std::ostream* Out) { *Out << Case.File; }

class UnitTableVerdict : public testing::TestWithParam<TVerdictCase> {};

const char* const ForgetsFbpl1 = "requires Dorvbpl1.bpl but runs none of its units: Fbpl1";

// Asks for the same verdict in three ways: the text report, the JSON report and --verify. The
// first two exit with 0 even when there is a fault, and only --verify turns it into code 4.
TEST_P(UnitTableVerdict, NamesEveryRequiredPackageNoneOfWhoseUnitsRun) {
    const std::string File = Modules + GetParam().File;
    const std::vector<std::string>& Faults = GetParam().Faults;
    const TProgramRun Text = Bplinfo({File});
    ASSERT_EQ(Text.ExitCode, 0) << Text.Errors;
    if (Faults.empty()) {
        EXPECT_THAT(Text.Output, testing::Not(HasSubstr("Unit table")));
    }
    // The line break in front makes sure that the fault begins a line of its own.
    for (const std::string& Fault : Faults) EXPECT_THAT(Text.Output, HasSubstr("\nUnit table   " + Fault + "\n"));

    const json R = Report(File);
    // A sound table leaves the key out altogether; an empty array would fail here.
    EXPECT_EQ(R.contains("unit_table_faults"), !Faults.empty());
    if (R.contains("unit_table_faults")) {
        EXPECT_EQ(Names(R["unit_table_faults"], "detail"), Faults);
    }

    const TProgramRun Verify = Bplinfo({"--verify", File});
    EXPECT_EQ(Verify.ExitCode, Faults.empty() ? 0 : 4);
    EXPECT_EQ(Verify.Output, "");
    // Standard error must match as a whole: one line for each fault, in order. With no faults this
    // stays empty, so a sound module has to pass in silence.
    std::string Said;
    for (const std::string& Fault : Faults) Said += File + ": " + Fault + "\n";
    EXPECT_EQ(Verify.Errors, Said);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, UnitTableVerdict,
    testing::Values(TVerdictCase{"ForgetsFbpl1.bpl", {ForgetsFbpl1}},
                    // A program of the tests that links the first package and leaves Fbpl1 alone on purpose.
                    TVerdictCase{"dorvbpl1_tests", {ForgetsFbpl1}}, TVerdictCase{"Dorvbpl2.bpl", {}},
                    TVerdictCase{"Dorvbpl1.bpl", {}}, TVerdictCase{"Dorvexe", {}}, TVerdictCase{"Vcl50.bpl", {}},
                    TVerdictCase{"GoodPkg.bpl", {}}),
    [](const auto& Info) {
        // GoogleTest advises against underscores in test names, so dorvbpl1_tests becomes
        // dorvbpl1tests. The results must still differ from one another, since two tests of a
        // suite cannot share a name.
        std::string Name = std::filesystem::path(Info.param.File).stem().string();
        Name.erase(std::remove(Name.begin(), Name.end(), '_'), Name.end());
        return Name;
    });

// The required package is looked for where the dynamic loader would look
// first, the module's search path, whatever directory the module and bplinfo
// lie in; a module whose required package is found nowhere has no verdict.
TEST(UnitTableVerdictOf, ACopyFindsTheRequiredPackageThroughItsSearchPath) {
    // bplinfo also offers its own directory as a place to look for required packages. Copied into
    // one that holds nothing else, it cannot find them that way, and only the module's search path
    // is left.
    Vcl::Testing::TTempDirectory Tool, Elsewhere;
    std::filesystem::copy_file(BPLINFO, Tool.Path() + "bplinfo");
    for (const char* File : {"ForgetsFbpl1.bpl", "dorvbpl1_tests"})
        std::filesystem::copy_file(Modules + File, Elsewhere.Path() + File);
    // ForgetsFbpl1.bpl's search path names the build's modules; the program's is its own directory alone.
    const TProgramRun Found =
        Vcl::Testing::RunProgramFile(Tool.Path() + "bplinfo", {"--verify", Elsewhere.Path() + "ForgetsFbpl1.bpl"});
    EXPECT_EQ(Found.ExitCode, 4);
    EXPECT_THAT(Found.Errors, HasSubstr(ForgetsFbpl1));
    const TProgramRun Lost =
        Vcl::Testing::RunProgramFile(Tool.Path() + "bplinfo", {"--verify", Elsewhere.Path() + "dorvbpl1_tests"});
    // The same program gets code 4 where it was built, beside Dorvbpl1.bpl. Here that package
    // cannot be found, and not knowing counts as no fault, so --verify passes and says nothing.
    EXPECT_EQ(Lost.ExitCode, 0) << Lost.Errors;
    EXPECT_EQ(Lost.Errors, "");
}

// --- Form descriptions -------------------------------------------------------

TEST(FormOption, PrintsTheDescriptionAsStored) {
    // The names are given in mixed case on purpose: the resource is TFORM2 but tform2 finds it,
    // and TF_Main finds TF_MAIN.
    for (const auto& [File, Form, Source] : {std::tuple{"Dorvbpl2.bpl", "tform2", "/dorvbpl2/Fbpl2.dfm"},
                                             std::tuple{"Dorvbpl1.bpl", "TFORM1", "/dorvbpl1/Fbpl1.dfm"},
                                             std::tuple{"Dorvexe", "TF_Main", "/host/Fmain.dfm"}}) {
        const TProgramRun Run = Bplinfo({"--form", Form, Modules + File});
        EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
        // The bytes go out as they are; even a line break added at the end would fail this.
        EXPECT_EQ(Run.Output, Contents(std::string(DORV_SOURCE_DIR) + Source)) << File;
    }
}

TEST(FormOption, NamesTheFormsThereAreWhenOneIsMissing) {
    // TFORM1 does exist, but in the first package, so the search must keep to the file that was
    // given.
    const TProgramRun Run = Bplinfo({"--form", "TFORM1", Modules + "Dorvbpl2.bpl"});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Output, "");
    EXPECT_THAT(Run.Errors, HasSubstr("no form description TFORM1 (it has TFORM2)"));
    // A resource that is not a form description is not one.
    EXPECT_EQ(Bplinfo({"--form", "PACKAGEINFO", Modules + "Dorvbpl2.bpl"}).ExitCode, 1);
}

// The picture is the form's client area: its Width less 8 by its Height less 28.
// That it is the very picture of the form in a running program is held by the
// tests inside the real Dorvexe.
TEST(FormPicture, IsTheClientAreaOfTheDescribedForm) {
    const Vcl::Testing::TTempDirectory Out;
    // Width and Height are those of the picture. By the rule above, 202 by 147 comes from a form
    // of 210 by 175, 209 by 136 from 217 by 164, and 238 by 230 from 246 by 258.
    for (const auto& [File, Form, Width, Height] :
         {std::tuple{"Dorvbpl2.bpl", "TFORM2", 202, 147}, std::tuple{"Dorvbpl1.bpl", "tform1", 209, 136},
          std::tuple{"Dorvexe", "TF_MAIN", 238, 230}}) {
        const std::string Png = Out.Path() + Form + ".png";
        const TProgramRun Run = Bplinfo({"--form", Form, "--png", Png, Modules + File});
        EXPECT_EQ(Run.ExitCode, 0) << File << ": " << Run.Errors;
        EXPECT_EQ(Run.Output, "");
        // The last pixel is taken for the background further down. A blank picture would then
        // count 0 differing pixels, and more than 100 are asked for so that a few stray ones do
        // not pass for controls.
        Vcl::Platform::TPicture Picture;
        // An empty string means success, otherwise it is the reason. The test stops on a failure,
        // since the checks below would read a picture that was not filled.
        ASSERT_EQ(Vcl::Platform::ReadPicture(Png, Picture), "") << File;
        EXPECT_EQ(Picture.Width, Width) << File;
        EXPECT_EQ(Picture.Height, Height) << File;
        // Something is drawn on the form's background: its controls.
        EXPECT_GT(std::count_if(Picture.Pixels.begin(), Picture.Pixels.end(),
                                [&](std::uint32_t Pixel) { return Pixel != Picture.Pixels.back(); }),
                  100)
            << File;
    }
}

// The package is not loaded: alone in a directory, without the packages it
// requires, it could not be, and its form is drawn all the same.
TEST(FormPicture, RunsNoneOfThePackagesCode) {
    const Vcl::Testing::TTempDirectory Alone;
    // Only the package is copied. The tool runs from its usual place, because it looks for
    // bplform, which does the drawing, beside its own file.
    std::filesystem::copy_file(Modules + "Dorvbpl2.bpl", Alone.Path() + "Dorvbpl2.bpl");
    const std::string Png = Alone.Path() + "Form2.png";
    const TProgramRun Run = Bplinfo({"--form", "TFORM2", "--png", Png, Alone.Path() + "Dorvbpl2.bpl"});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    Vcl::Platform::TPicture Picture;
    EXPECT_EQ(Vcl::Platform::ReadPicture(Png, Picture), "");
    // The same width as for the package among its fellows, so the missing ones made no difference
    // to the size.
    EXPECT_EQ(Picture.Width, 202);
}

// A description that the reader refuses gets the reader's message with its
// line, and no picture; one that only its own code would refuse (an event
// handler of another name, a root of another class) is drawn, as none of that
// code runs.
TEST(FormPicture, OfADescriptionTheReaderRefusesIsItsMessage) {
    const Vcl::Testing::TTempDirectory Out;
    // The messages are compared from their start and may go on: the one for BAD_CONTAINER is cut
    // after "cannot hold".
    for (const auto& [Form, Message] :
         {std::pair{"BAD_SYNTAX", "Form description BAD_SYNTAX, line 8: expected '=' after the property name"},
          std::pair{"BAD_ENUM", "Form description BAD_ENUM, line 8: property Align of Bt_Ok: 'alMiddle' is no value"},
          std::pair{"BAD_CLASS", "Form description BAD_CLASS, line 7: unknown class TFooButton of Bt_Ok"},
          std::pair{"BAD_CONTAINER", "Form description BAD_CONTAINER, line 6: Inner: Label1 (TLabel) cannot hold"}}) {
        const std::string Png = Out.Path() + Form + ".png";
        const TProgramRun Run = Bplinfo({"--form", Form, "--png", Png, Modules + "forms_window_tests"});
        EXPECT_EQ(Run.ExitCode, 1) << Form;
        // bplform prints the reader's message alone; the name of the tool and the file in front of
        // it are added by bplinfo, which knows where the description came from.
        EXPECT_THAT(Run.Errors, HasSubstr("bplinfo: " + Modules + "forms_window_tests: " + Message)) << Form;
        // The child gives up while making the form, before it gets to writing, so not even an
        // empty file may be left.
        EXPECT_FALSE(std::filesystem::exists(Png)) << Form;
    }
    // These three are wrong only against the class that the module's code would bring. The child
    // makes the form from the description alone and has no such class to compare with.
    for (const char* Form : {"BAD_METHOD", "BAD_ROOTCLASS", "BAD_MISSINGFIELD"}) {
        const std::string Png = Out.Path() + Form + ".png";
        const TProgramRun Run = Bplinfo({"--form", Form, "--png", Png, Modules + "forms_window_tests"});
        EXPECT_EQ(Run.ExitCode, 0) << Form << ": " << Run.Errors;
        EXPECT_TRUE(std::filesystem::exists(Png)) << Form;
    }
}

TEST(FormPicture, ThatCannotBeWrittenIsAFailure) {
    // The form is sound and gets as far as being shown; only the last step fails, as the directory
    // does not exist. This shows that a failure so late in the child still reaches the caller as
    // code 1 with its reason.
    const TProgramRun Run = Bplinfo({"--form", "TFORM2", "--png", "/nonexistent/Form2.png", Modules + "Dorvbpl2.bpl"});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_THAT(Run.Errors, HasSubstr("cannot write /nonexistent/Form2.png"));
}

}  // namespace
