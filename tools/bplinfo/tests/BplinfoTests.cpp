// bplinfo on the shipped modules, on small fixture packages that stay or go
// in each way a library can, and on files that are no package at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Sysutils.hpp"
#include "TestSupport.hpp"
#include "Windows.hpp"
#include "platform/DynamicLoader.hpp"

namespace {

using nlohmann::json;
using testing::ElementsAreArray;
using testing::HasSubstr;
using Vcl::Testing::TProgramRun;

// File names are appended by plain concatenation, so the value has to end with a slash.
const std::string Modules = MODULE_DIRECTORY;  // every module of the build, side by side

// Runs the built tool as a process of its own, so the tests see what a user sees: exit code,
// signal, and the two output streams apart.
TProgramRun Bplinfo(const std::vector<std::string>& Arguments) {
    return Vcl::Testing::RunProgramFile(BPLINFO, Arguments);
}

// The expectation does not stop the function. When the tool fails and prints no JSON, parse
// throws, and gtest reports that as a failure of the calling test.
json Report(const std::string& File) {
    const TProgramRun Run = Bplinfo({"--json", File});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    return json::parse(Run.Output);
}

// Keeps the order of the rows, so comparing the result with a list checks the order too. A row
// without the key throws.
std::vector<std::string> Names(const json& Rows, const char* Key = "name") {
    std::vector<std::string> Out;
    for (const json& Row : Rows) Out.push_back(Row.at(Key).get<std::string>());
    return Out;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string Contents(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// --- The package resources, as the packages declare them ---------------------

struct TPackageCase {
    const char* File;
    const char* Description;
    std::vector<std::string> Requires;
    // Compared in order, so a case has to list the units as the package stores them.
    std::vector<std::pair<std::string, int>> Contains;  // name, unit flags
};

// gtest finds this by argument-dependent lookup and prints the file name for a failing case
// instead of the bytes of the structure.
void PrintTo(const TPackageCase& Case, std::ostream* Out) { *Out << Case.File; }

class PackageResources : public testing::TestWithParam<TPackageCase> {};

// Checks the decoded resources of one shipped package against what its case declares: description,
// flags, required packages, contained units, options and version.
TEST_P(PackageResources, AreReadFromTheFile) {
    const TPackageCase& Case = GetParam();
    const json R = Report(Modules + Case.File);
    EXPECT_EQ(R["kind"], "package");
    EXPECT_EQ(R["description"], Case.Description);
    // Bits 0, 2, 27 and 30.
    EXPECT_EQ(R["packageinfo"]["flags"], 0x48000005u);
    // The names follow the bits from the lowest up: 0x1, 0x4, 0x08000000 and 0x40000000 add up to
    // the flags above.
    EXPECT_EQ(R["packageinfo"]["flag_names"], json({"NeverBuild", "RunOnly", "ProducerCpp", "PackageModule"}));
    EXPECT_EQ(R["packageinfo"]["requires"], json(Case.Requires));
    std::vector<std::pair<std::string, int>> Contains;
    // Gathered into pairs so that one comparison covers names, flags and order, and a failure
    // prints both lists.
    for (const json& Unit : R["packageinfo"]["contains"]) Contains.emplace_back(Unit["name"], Unit["flags"]);
    EXPECT_EQ(Contains, Case.Contains);
    // Entry 1 is Windows, the second of SystemUnits, whose flags 0x0C are two bits, 4 and 8, hence
    // two names.
    EXPECT_EQ(R["packageinfo"]["contains"][1]["flag_names"], json({"WeakUnit", "OrgWeakUnit"}));
    EXPECT_EQ(R["options"], 48);
    // A list of pairs that start with strings builds a JSON object, so the whole version entry is
    // compared, and a missing or additional key fails as well.
    EXPECT_EQ(R["version"],
              json({{"file", "1.0.0.0"}, {"product", "1.0.0.0"}, {"language", 0x0419}, {"code_page", 1251}}));
}

// Both shipped packages start with these six units, so a package's own units follow from the
// seventh place; that is why the text report numbers Fbpl2 as 8.
const std::vector<std::pair<std::string, int>> SystemUnits = {
    {"Sysinit", 0}, {"Windows", 0x0C}, {"messages", 0x0C}, {"Commctrl", 0x0C}, {"Imm", 0x0C}, {"Winspool", 0x0C}};

// Appends a package's own units, each with flags 0, to a copy of SystemUnits. Own is taken by
// value because its strings are moved out.
std::vector<std::pair<std::string, int>> WithOwnUnits(std::vector<std::string> Own) {
    std::vector<std::pair<std::string, int>> Units = SystemUnits;
    for (std::string& Unit : Own) Units.emplace_back(std::move(Unit), 0);
    return Units;
}

// The last argument names each instance after its file. gtest allows only letters, digits and
// underscores there, so stem() has to take off the extension with its dot.
INSTANTIATE_TEST_SUITE_P(
    Shipped, PackageResources,
    testing::Values(TPackageCase{"Dorvbpl1.bpl", "Dorv1", {"VCL50"}, WithOwnUnits({"Dorvbpl1", "Fbpl1", "Etrfbpl1"})},
                    TPackageCase{"Dorvbpl2.bpl", "Dorv2", {"VCL50", "DORVBPL1"}, WithOwnUnits({"Dorvbpl2", "Fbpl2"})}),
    [](const auto& Info) { return std::filesystem::path(Info.param.File).stem().string(); });

// Compares the complete resource list in its order, then the sizes, then the text of the form.
// Only TFORM2 counts as a form, although three other resources have the same kind, RCDATA.
TEST(PackageResourcesOf, SecondPackageListsItsResources) {
    const json R = Report(Modules + "Dorvbpl2.bpl");
    std::vector<std::tuple<std::string, std::string, bool>> Resources;
    for (const json& Resource : R["resources"])
        Resources.emplace_back(Resource["kind"], Resource["name"], Resource["form"]);
    EXPECT_EQ(Resources, (std::vector<std::tuple<std::string, std::string, bool>>{{"RCDATA", "DESCRIPTION", false},
                                                                                  {"RCDATA", "PACKAGEINFO", false},
                                                                                  {"RCDATA", "PACKAGEOPTIONS", false},
                                                                                  {"RCDATA", "TFORM2", true},
                                                                                  {"GROUP_ICON", "MAINICON", false},
                                                                                  {"VERSION", "1", false}}));
    // Keyed by name alone, which is enough because no two resources of this package share a name.
    std::map<std::string, std::size_t> Sizes;
    for (const json& Resource : R["resources"]) Sizes[Resource["name"]] = Resource["size"];
    EXPECT_EQ(Sizes["DESCRIPTION"], 12u);  // "Dorv2" and a zero, in UTF-16
    EXPECT_EQ(Sizes["PACKAGEOPTIONS"], 4u);
    EXPECT_EQ(Sizes["1"], 28u);
    // The form is stored as its source text, unconverted, so its size is that of the .dfm file;
    // the next line compares the text itself.
    EXPECT_EQ(Sizes["TFORM2"], Contents(DORV_SOURCE_DIR "/dorvbpl2/Fbpl2.dfm").size());
    EXPECT_EQ(R["forms"]["TFORM2"], Contents(DORV_SOURCE_DIR "/dorvbpl2/Fbpl2.dfm"));
}

// --- Exported names ----------------------------------------------------------

struct TExportsCase {
    const char* File;
    // The order is by bytes: '@' comes before the capital letters and '_' after them, so
    // "@@Fbpl1@Initialize" precedes "@FBpl1Show$qqrv", then come "Finalize" and
    // "_PublicString_Dorv".
    std::vector<std::pair<std::string, std::string>> Exports;  // name, kind; sorted by name
};

void PrintTo(const TExportsCase& Case, std::ostream* Out) { *Out << Case.File; }

class ExportedNames : public testing::TestWithParam<TExportsCase> {};

// The list has to match in full, so an export that is added, lost, renamed or changed between
// function and variable fails here.
TEST_P(ExportedNames, AreTheModulesInterface) {
    const json R = Report(Modules + GetParam().File);
    std::vector<std::pair<std::string, std::string>> Exports;
    for (const json& Export : R["exports"]) Exports.emplace_back(Export["name"], Export["kind"]);
    EXPECT_EQ(Exports, GetParam().Exports);
}

// The program exports its units' entries too, but has no plain "Initialize" and "Finalize"; those
// two belong to the packages, and bplcheck looks them up by these names.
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

// Loads the package into the test process and compares each exported name of the JSON report with
// the live answer of GetProcAddress.
TEST_P(ExportedNamesOfPackage, AreWhatGetProcAddressFinds) {
    const auto& [File, Shadowed] = GetParam();
    const json R = Report(Modules + File);
    // Counts the names given twice: 1 for NameTwice.bpl, 0 for the shipped packages.
    EXPECT_EQ(R["shadowed_exports"], Shadowed);
    const HINSTANCE Package = Sysutils::LoadPackage(File);
    // Handle values up to 32 are the traditional error range of module loading on Windows. The
    // test stops here, since the lookups below need a real handle.
    ASSERT_GT(Package, 32);
    for (const json& Export : R["exports"]) {
        const std::string Name = Export["name"];
        void* const Address = Windows::GetProcAddress(Package, Name.c_str());
        ASSERT_NE(Address, nullptr) << Name;
        const void* const Image = Vcl::Platform::ImageOf(Address);
        ASSERT_NE(Image, nullptr) << Name;
        // The load address changes from run to run, so it is taken off first: an entry found at
        // 0x7f0000001240 in an image loaded at 0x7f0000000000 must have the address 0x1240 in the
        // report.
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

// The run-time package requires no other package. Its 22 contained units are compared in order,
// while the exports are only sampled.
TEST(ExportedNamesOf, RunTimePackageAreTheClassLibrarysUnitEntries) {
    const json R = Report(Modules + "Vcl50.bpl");
    EXPECT_EQ(R["kind"], "package");
    EXPECT_EQ(R["packageinfo"]["requires"], json::array());
    EXPECT_EQ(Names(R["packageinfo"]["contains"]),
              (std::vector<std::string>{"Sysinit",  "System",   "Sysconst", "Sysutils", "Activex", "Math",
                                        "Flatsb",   "Multimon", "Consts",   "Typinfo",  "Classes", "Graphics",
                                        "Contnrs",  "Clipbrd",  "Imglist",  "Actnlist", "Menus",   "Controls",
                                        "Stdctrls", "Stdactns", "Forms",    "Printers"}));
    const std::vector<std::string> Exports = Names(R["exports"]);
    // Six units with two entries each make twelve names that have to be present; further exports
    // are allowed.
    for (const char* Unit : {"System", "Sysutils", "Classes", "Controls", "Forms", "Printers"})
        for (const char* Entry : {"Initialize", "Finalize"})
            EXPECT_THAT(Exports, testing::Contains(std::string("@@") + Unit + "@" + Entry));
    // is_sorted accepts equal neighbours, so a name given twice would not fail here.
    EXPECT_TRUE(std::is_sorted(Exports.begin(), Exports.end()));
}

// --- The text report ---------------------------------------------------------

TEST(TextReport, ShowsTheSecondPackage) {
    // Each text is looked for on its own, so the order of the lines is not checked. Those that end
    // in a newline also make sure that nothing follows on the line.
    const TProgramRun Run = Bplinfo({Modules + "Dorvbpl2.bpl"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    for (const char* Line :
         {": a package\n", "Description  \"Dorv2\"\n",
          "Flags        0x48000005 NeverBuild RunOnly ProducerCpp PackageModule\n", "Requires     VCL50, DORVBPL1\n",
          "2. Windows  0x0C WeakUnit OrgWeakUnit\n", "8. Fbpl2    0\n", "Options      48 (0x00000030)\n",
          "Version      file 1.0.0.0, product 1.0.0.0, language 0x0419, code page 1251\n", "RCDATA     TFORM2",
          "@FBpl2Show2$qqrv      function FBpl2Show2()\n",
          "Unload       will unload: nothing in the file keeps it mapped\n"})
        EXPECT_THAT(Run.Output, HasSubstr(Line));
}

// A program goes through the same report but has no PACKAGEINFO and no unload verdict of its own.
// The 804 bytes are the size of its form description, which is stored as in the source, so an edit
// of Fmain.dfm that changes its length changes this line too.
TEST(TextReport, ShowsTheProgram) {
    const TProgramRun Run = Bplinfo({Modules + "Dorvexe"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    EXPECT_THAT(Run.Output, HasSubstr(": a program\n"));
    EXPECT_THAT(Run.Output, HasSubstr("TF_MAIN         804 bytes, form description"));
    EXPECT_THAT(Run.Output, HasSubstr("PACKAGEINFO  none\n"));
    EXPECT_THAT(Run.Output, HasSubstr("Unload       a program: it stays until it ends\n"));
}

// --- Form descriptions -------------------------------------------------------

TEST(FormOption, PrintsTheDescriptionAsStored) {
    // The names are given in differing case on purpose: "tform2" has to find TFORM2, and "TF_Main"
    // the resource listed as TF_MAIN.
    for (const auto& [File, Form, Source] : {std::tuple{"Dorvbpl2.bpl", "tform2", "/dorvbpl2/Fbpl2.dfm"},
                                             std::tuple{"Dorvbpl1.bpl", "TFORM1", "/dorvbpl1/Fbpl1.dfm"},
                                             std::tuple{"Dorvexe", "TF_Main", "/host/Fmain.dfm"}}) {
        const TProgramRun Run = Bplinfo({"--form", Form, Modules + File});
        EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
        // An exact comparison: the tool may add neither a heading nor a final newline to the
        // stored bytes.
        EXPECT_EQ(Run.Output, Contents(std::string(DORV_SOURCE_DIR) + Source)) << File;
    }
}

// The arguments are well formed, so the exit code is 1, not 2. The message lists the forms that do
// exist, and standard output stays empty.
TEST(FormOption, NamesTheFormsThereAreWhenOneIsMissing) {
    const TProgramRun Run = Bplinfo({"--form", "TFORM1", Modules + "Dorvbpl2.bpl"});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Output, "");
    EXPECT_THAT(Run.Errors, HasSubstr("no form description TFORM1 (it has TFORM2)"));
    // A resource that is not a form description is not one.
    EXPECT_EQ(Bplinfo({"--form", "PACKAGEINFO", Modules + "Dorvbpl2.bpl"}).ExitCode, 1);
}

// --- The unload verdict, from the file alone, and --check ---------------------

struct TUnloadCase {
    const char* File;
    // The verdict from the file alone. In the cases below it agrees with LoadedByLoadPackage: the
    // packages that would stay are those that LoadPackage refuses.
    bool WillUnload;
    // In the order of the report. An entry with false is worth knowing but does not keep the file
    // mapped, so it leaves WillUnload true.
    std::vector<std::pair<std::string, bool>> Findings;  // what, keeps it mapped
    int CheckExit;                                       // 0 gone, 3 stayed
    bool LoadedByLoadPackage;
};

void PrintTo(const TUnloadCase& Case, std::ostream* Out) { *Out << Case.File; }

// Two tests share these cases: one reads the verdict from the file, the other loads the package
// and compares what happened with that verdict.
class UnloadVerdict : public testing::TestWithParam<TUnloadCase> {};

// No package is loaded here. The findings are compared in order, and each must also carry a detail
// for the reader.
TEST_P(UnloadVerdict, NamesWhatWouldKeepIt) {
    const json R = Report(Modules + GetParam().File);
    EXPECT_EQ(R["unload"]["will_unload"], GetParam().WillUnload);
    std::vector<std::pair<std::string, bool>> Findings;
    for (const json& Finding : R["unload"]["findings"]) {
        Findings.emplace_back(Finding["what"], Finding["keeps_mapped"]);
        EXPECT_FALSE(Finding["detail"].get<std::string>().empty());
    }
    EXPECT_EQ(Findings, GetParam().Findings);
}

TEST_P(UnloadVerdict, IsConfirmedByLoadingItForReal) {
    const TProgramRun Run = Bplinfo({"--check", "--json", Modules + GetParam().File});
    // Stops on a wrong exit code, because a run that failed may have printed no JSON to parse.
    ASSERT_EQ(Run.ExitCode, GetParam().CheckExit) << Run.Output << Run.Errors;
    const json Check = json::parse(Run.Output);
    EXPECT_EQ(Check["loaded"], GetParam().LoadedByLoadPackage);
    // A package that LoadPackage refuses is opened by the dynamic loader alone.
    EXPECT_EQ(Check["loader_alone"], !GetParam().LoadedByLoadPackage);
    EXPECT_EQ(Check["gone"], GetParam().WillUnload);
    // Holds for a refused package too: the child then counts the regions after it has opened the
    // file with the loader alone. A count above 0 shows that the later count is not 0 merely
    // because the file was never mapped.
    EXPECT_GT(Check["regions_loaded"], 0);
    if (GetParam().WillUnload) {
        EXPECT_EQ(Check["regions_after"], 0);
        EXPECT_EQ(Check["in_module_list_after"], false);
        EXPECT_EQ(Check["kept_by"], json::array());
    } else {
        EXPECT_GT(Check["regions_after"], 0);
        EXPECT_EQ(Check["loader_holds_after"], true);
        // Only the findings that keep the file are named as causes. For ThreadExit.bpl,
        // "tls-segment" is left out and "thread-exit-destructors" remains.
        std::vector<std::string> KeptBy;
        for (const auto& [What, Keeps] : GetParam().Findings)
            if (Keeps) KeptBy.push_back(What);
        EXPECT_EQ(Names(Check["kept_by"], "what"), KeptBy);
    }
}

// ThreadLocal.bpl and ThreadExit.bpl belong together: both have a thread-local segment, but only
// the second, with destructors to run at thread exit, stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnloadVerdict,
    testing::Values(TUnloadCase{"Dorvbpl2.bpl", true, {}, 0, true},
                    // PublicString_Dorv is destroyed by an exit handler, when the package is unloaded.
                    TUnloadCase{"Dorvbpl1.bpl", true, {{"exit-handlers", false}}, 0, true},
                    TUnloadCase{"UniqueSymbol.bpl", false, {{"unique-symbols", true}}, 3, false},
                    TUnloadCase{"NoDelete.bpl", false, {{"nodelete", true}}, 3, false},
                    // Refused by LoadPackage: initialized on the main thread, it would stay until the process ends.
                    TUnloadCase{
                        "ThreadExit.bpl", false, {{"tls-segment", false}, {"thread-exit-destructors", true}}, 3, false},
                    TUnloadCase{"ThreadLocal.bpl", true, {{"tls-segment", false}}, 0, true},
                    TUnloadCase{"ExitHandler.bpl", true, {{"exit-handlers", false}}, 0, true}),
    [](const auto& Info) { return std::filesystem::path(Info.param.File).stem().string(); });

// UniqueSymbol.bpl has a single finding, so index 0 is the one about unique symbols. The name is
// expected in its readable C++ form, not mangled.
TEST(UnloadVerdictOf, UniqueSymbolNamesTheSymbol) {
    const json R = Report(Modules + "UniqueSymbol.bpl");
    EXPECT_EQ(R["unload"]["findings"][0]["names"], json({"SharedCounter()::Counter"}));
}

// The second package's unit table, as it runs in a process of its own: the
// class library's rows move counters that the checking program's own start-up
// moved first; the rows of this package and Fbpl1's start from 0.
TEST(CheckOption, ReportsTheUnitTableAsItRan) {
    const TProgramRun Run = Bplinfo({"--check", "--json", Modules + "Dorvbpl2.bpl"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    const json Check = json::parse(Run.Output);
    // In the order of initialization. The units of required packages come before the package's
    // own, so Fbpl1 of Dorvbpl1.bpl precedes Dorvbpl2 and Fbpl2.
    const std::vector<std::string> Units = {"Sysinit",  "System",  "Windows",  "Sysconst", "Sysutils", "messages",
                                            "Activex",  "Math",    "Commctrl", "Imm",      "Winspool", "Flatsb",
                                            "Multimon", "Consts",  "Typinfo",  "Classes",  "Graphics", "Contnrs",
                                            "Clipbrd",  "Imglist", "Actnlist", "Menus",    "Controls", "Stdctrls",
                                            "Stdactns", "Forms",   "Printers", "Fbpl1",    "Dorvbpl2", "Fbpl2"};
    // 30 units give 60 rows, one for each initialization and one for each finalization. The test
    // stops on another count, since the loop indexes up to it.
    ASSERT_EQ(Check["rows"].size(), 2 * Units.size());
    for (std::size_t I = 0; I < 2 * Units.size(); ++I) {
        const json& Row = Check["rows"][I];
        const bool Initialization = I < Units.size();
        // Finalization runs backwards: with 30 units, I = 29 is the initialization of row 30, I =
        // 30 the finalization of the same row, and I = 59 that of row 1.
        const int Number = Initialization ? static_cast<int>(I) + 1 : static_cast<int>(2 * Units.size() - I);
        const std::string& Unit = Units[Number - 1];
        SCOPED_TRACE(Unit);
        EXPECT_EQ(Row["phase"], Initialization ? "initialization" : "finalization");
        EXPECT_EQ(Row["row"], Number);
        EXPECT_EQ(Row["unit"], Unit);
        // These eight units have their entries in the package itself: the six of SystemUnits,
        // which each shipped package contains, and its two own.
        const bool Own = Unit == "Sysinit" || Unit == "Windows" || Unit == "messages" || Unit == "Commctrl" ||
                         Unit == "Imm" || Unit == "Winspool" || Unit == "Dorvbpl2" || Unit == "Fbpl2";
        EXPECT_EQ(Row["module"], Own ? "Dorvbpl2.bpl" : Unit == "Fbpl1" ? "Dorvbpl1.bpl" : "Vcl50.bpl");
        // Initialization counts down and finalization back up. A unit of the package goes 0 -> -1
        // and later -1 -> 0; a class library unit, already at -1, goes -1 -> -2 and back.
        const int Start = Own || Unit == "Fbpl1" ? 0 : -1;
        // An array with one object: each row moves exactly one counter.
        const json Expected = Initialization ? json{{{"before", Start}, {"after", Start - 1}}}
                                             : json{{{"before", Start - 1}, {"after", Start}}};
        EXPECT_EQ(Row["counters"], Expected);
    }
}

// Follows the text for a package that LoadPackage refuses, from the refusal through the loader's
// own attempt to the verdict and its cause, then checks the verdict for one that goes.
TEST(CheckOption, TextSaysWhatKeptIt) {
    const TProgramRun Run = Bplinfo({"--check", Modules + "ThreadExit.bpl"});
    EXPECT_EQ(Run.ExitCode, 3);
    EXPECT_THAT(Run.Output, HasSubstr("LoadPackage refused it: "));
    EXPECT_THAT(Run.Output, HasSubstr("it could not be unloaded before the program ends (it has destructors of "
                                      "thread-local objects, registered through __cxa_thread_atexit)\n"));
    EXPECT_THAT(Run.Output, HasSubstr("Opened by the dynamic loader alone, initialized, finalized and closed"));
    EXPECT_THAT(Run.Output, HasSubstr("After the unload: STAYED: "));
    EXPECT_THAT(Run.Output,
                HasSubstr("What kept it: destructors of thread-local objects, registered through __cxa_thread_atexit"));
    const TProgramRun Gone = Bplinfo({"--check", Modules + "Dorvbpl2.bpl"});
    EXPECT_THAT(Gone.Output, HasSubstr("After the unload: gone: no region of the file is mapped"));
    // Fbpl1 is row 28 of the table, as in the list of units above, and its counter starts from 0.
    EXPECT_THAT(Gone.Output, HasSubstr("  initialization 28   Fbpl1     Dorvbpl1.bpl  0 -> -1\n"));
}

// A file named without a directory is the one in the current directory.
TEST(CheckOption, TakesABareNameInTheCurrentDirectory) {
    // The package is copied together with the two modules that it requires, so that all of them
    // can be found in the new directory.
    Vcl::Testing::TTempDirectory Dir;
    for (const char* Module : {"Dorvbpl2.bpl", "Dorvbpl1.bpl", "Vcl50.bpl"})
        Vcl::Testing::CopyFile(Modules + Module, Dir.Path() + Module);
    // The last argument is the directory in which the tool runs, so the bare name refers to the
    // copy there.
    const TProgramRun Run =
        Vcl::Testing::RunProgramFile(BPLINFO, {"--check", "--json", "Dorvbpl2.bpl"}, {}, 60000, Dir.Path());
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    const json Check = json::parse(Run.Output);
    // The report repeats the name as it was given, although the child receives an absolute path.
    EXPECT_EQ(Check["file"], "Dorvbpl2.bpl");
    // The copy there was loaded, not the one beside the checking program.
    EXPECT_GT(Check["regions_loaded"], 0);
    EXPECT_EQ(Check["gone"], true);
}

// CheckUnload tests the kind of module before it starts the child, so the program is not loaded.
TEST(CheckOption, RefusesWhatIsNoPackage) {
    const TProgramRun Run = Bplinfo({"--check", Modules + "Dorvexe"});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_THAT(Run.Errors, HasSubstr("not a package"));
}

// A package whose initialization fails is reported with LoadPackage's message
// and the row that failed; the rows before it were finalized again.
class FailedLoad : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(FailedLoad, IsReportedWithTheRowThatFailed) {
    const TProgramRun Run = Bplinfo({"--check", "--json", Modules + GetParam().first});
    // The exit code is 1 and not 3: nothing of the package is left, and the failed load alone
    // makes the run a failure.
    EXPECT_EQ(Run.ExitCode, 1) << Run.Errors;
    const json Check = json::parse(Run.Output);
    EXPECT_EQ(Check["loaded"], false);
    EXPECT_THAT(Check["load_message"].get<std::string>(), HasSubstr(GetParam().second));
    EXPECT_EQ(Check["gone"], true);
    std::vector<std::string> Rows;
    // Folds each row into a short text, "init" or "fina" with the unit and a mark when its entry
    // failed, so that the whole run compares as one list.
    for (const json& Row : Check["rows"])
        Rows.push_back(Row["phase"].get<std::string>().substr(0, 4) + " " + Row["unit"].get<std::string>() +
                       (Row["failed"].get<bool>() ? " failed" : ""));
    // Fixture, whose initialization failed, has no finalization row; the six units before it are
    // finalized in reverse order.
    EXPECT_EQ(Rows,
              (std::vector<std::string>{"init Sysinit", "init System", "init Windows", "init Sysutils", "init Classes",
                                        "init Forms", "init Fixture failed", "fina Forms", "fina Classes",
                                        "fina Sysutils", "fina Windows", "fina System", "fina Sysinit"}));
}

// One entry fails with a message of its own and the other throws a plain int, which has no
// message, so its type is reported instead.
INSTANTIATE_TEST_SUITE_P(Fixtures, FailedLoad,
                         testing::Values(std::pair{"InitRaises.bpl", "the fixture refuses to start"},
                                         std::pair{"InitThrows.bpl", "an exception of the C++ type int"}),
                         [](const auto& Info) { return std::filesystem::path(Info.param.first).stem().string(); });

// --- Files that are no package -----------------------------------------------

class BadFile : public testing::Test {
protected:
    // The directory belongs to the fixture object, of which gtest makes one for each test, so the
    // tests can reuse file names freely.
    Vcl::Testing::TTempDirectory Dir;
    std::string Write(const std::string& Name, const std::string& Bytes) {
        Vcl::Testing::WriteFile(Dir.Path() + Name, Bytes);
        return Dir.Path() + Name;
    }
};

TEST_F(BadFile, IsRefusedWithItsReason) {
    const std::string Good = Contents(Modules + "Dorvbpl2.bpl");
    std::filesystem::create_directory(Dir.Path() + "Directory.bpl");
    // The cases go from no file at all to a file one byte short, and end with a sound shared
    // library that is no package. The first 40 bytes are less than a full ELF header; for the
    // longer cuts only "damaged: " is expected, as what is missed first depends on the file.
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {Dir.Path() + "Missing.bpl", "cannot be read: No such file or directory"},
        {Dir.Path() + "Directory.bpl", "cannot be read: a directory"},
        {Write("Empty.bpl", ""), "not a module: not an ELF file"},
        {Write("Text.bpl", "package Dorvbpl2;\n"), "not a module: not an ELF file"},
        {Write("Header.bpl", Good.substr(0, 40)), "damaged: the file ends inside its ELF header"},
        {Write("Half.bpl", Good.substr(0, Good.size() / 2)), "damaged: "},
        {Write("AllButOne.bpl", Good.substr(0, Good.size() - 1)), "damaged: "},
        {Modules + "Plain.so", "not a package: it has neither resources nor a table of exported names"},
    };
    for (const auto& [File, Reason] : Cases) {
        const TProgramRun Run = Bplinfo({File});
        EXPECT_EQ(Run.ExitCode, 1) << File;
        EXPECT_EQ(Run.Output, "") << File;
        // The file name is part of the expected text, so the message has to say which file was
        // refused, just as it was named on the command line.
        EXPECT_THAT(Run.Errors, HasSubstr("bplinfo: " + File + ": " + Reason));
        // --json and --check say the same, on standard error.
        for (const char* Option : {"--json", "--check"}) {
            // The report is read before the options take effect, so both fail with the same
            // reason, and --check does not get as far as starting its child.
            const TProgramRun Other = Bplinfo({Option, File});
            EXPECT_EQ(Other.ExitCode, 1) << Option << " " << File;
            EXPECT_THAT(Other.Errors, HasSubstr(Reason)) << Option;
        }
    }
}

// Cut anywhere, the package is refused, never read as something else.
TEST_F(BadFile, EveryCutOfThePackageIsRefused) {
    const std::string Good = Contents(Modules + "Dorvbpl2.bpl");
    // Steps through the file in at most 61 cuts, whatever its size; the + 1 keeps the step from
    // being 0. Size starts at 1 because the empty file is a case of the test above.
    for (std::size_t Size = 1; Size < Good.size(); Size += Good.size() / 61 + 1) {
        const TProgramRun Run = Bplinfo({Write("Cut.bpl", Good.substr(0, Size))});
        EXPECT_EQ(Run.ExitCode, 1) << Size << ": " << Run.Output;
        // The exit code alone does not show how the process ended; a signal other than 0 means
        // that it crashed.
        EXPECT_EQ(Run.Signal, 0) << Size;
    }
}

TEST(Usage, WrongArgumentsAreRefused) {
    // In turn: no argument, an option without a file, "--form" without its name, an unknown
    // option, two files, and "--form" joined with "--json", which Run does not allow together.
    for (const std::vector<std::string>& Arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"--json"},
                                               {"--form"},
                                               {"--bogus", "x.bpl"},
                                               {"a.bpl", "b.bpl"},
                                               {"--form", "TFORM2", "--json", "x.bpl"}}) {
        const TProgramRun Run = Bplinfo(Arguments);
        EXPECT_EQ(Run.ExitCode, 2) << testing::PrintToString(Arguments);
        EXPECT_THAT(Run.Errors, HasSubstr("usage: bplinfo"));
    }
    // Asked for, the usage is a normal result: it goes to standard output with exit code 0, not to
    // standard error.
    const TProgramRun Help = Bplinfo({"--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_THAT(Help.Output, HasSubstr("usage: bplinfo"));
}

// The corpus of bad packages of the fault tests: each is read or refused,
// never crashes the tool or its check.
TEST(BadPackageCorpus, NeverCrashesTheTool) {
    int Files = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(CORPUS_DIRECTORY)) {
        // Skips directories and the files ending in ".stamp", which are not packages to test.
        if (!Entry.is_regular_file() || Entry.path().extension() == ".stamp") continue;
        ++Files;
        const std::string File = Entry.path();
        const TProgramRun Read = Bplinfo({"--json", File});
        EXPECT_EQ(Read.Signal, 0) << File;
        // The contents decide between read and refused, so both codes are accepted; a report must
        // then be valid JSON, and a refusal must name the file.
        EXPECT_TRUE(Read.ExitCode == 0 || Read.ExitCode == 1) << File << ": " << Read.Errors;
        if (Read.ExitCode == 0) {
            EXPECT_TRUE(json::accept(Read.Output)) << File;
        } else {
            EXPECT_THAT(Read.Errors, HasSubstr("bplinfo: " + File + ": ")) << File;
        }
        const TProgramRun Check = Bplinfo({"--check", File});
        EXPECT_EQ(Check.Signal, 0) << File;
        // The child may crash on a bad package, but the tool has to turn that into exit code 1; 3
        // is a package that loaded and stayed.
        EXPECT_TRUE(Check.ExitCode == 0 || Check.ExitCode == 1 || Check.ExitCode == 3) << File << ": " << Check.Errors;
    }
    // Guards against a wrong or empty directory, with which the loop would check nothing and the
    // test would pass.
    EXPECT_GT(Files, 0) << "no corpus in " << CORPUS_DIRECTORY;
}

}  // namespace
