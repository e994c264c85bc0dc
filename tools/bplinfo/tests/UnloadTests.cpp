// bplinfo's unload verdict, from the file alone and confirmed by --check, on
// small fixture packages that stay or go in each way a library can.
#include "BplinfoTestSupport.hpp"

namespace {

using namespace BplinfoTests;

// --- The unload verdict, from the file alone, and --check ---------------------

struct TUnloadCase {
    // File name inside Modules. Its stem also becomes the suffix of the test's name, so two cases
    // must not share one.
    const char* File;
    bool WillUnload;
    // Compared as a whole, so the order has to match the order in the report. Entries with false
    // are reported but do not hold the file.
    std::vector<std::pair<std::string, bool>> Findings;  // what, keeps it mapped
    int CheckExit;                                       // 0 gone, 3 stayed
    // False when LoadPackage refuses the package. --check must then still give a verdict, by way
    // of the dynamic loader.
    bool LoadedByLoadPackage;
};

// Googletest finds this through the argument's type and shows the file name in failures instead of
// the raw bytes of the struct.
void PrintTo(const TUnloadCase& Case, std::ostream* Out) { *Out << Case.File; }

// Both tests below run on the same cases, so the verdict read from the file and the one seen in a
// live process are held to one expectation.
class UnloadVerdict : public testing::TestWithParam<TUnloadCase> {};

TEST_P(UnloadVerdict, NamesWhatWouldKeepIt) {
    const json R = Report(Modules + GetParam().File);
    EXPECT_EQ(R["unload"]["will_unload"], GetParam().WillUnload);
    std::vector<std::pair<std::string, bool>> Findings;
    for (const json& Finding : R["unload"]["findings"]) {
        Findings.emplace_back(Finding["what"], Finding["keeps_mapped"]);
        // The wording of the detail is left free; it just has to be there.
        EXPECT_FALSE(Finding["detail"].get<std::string>().empty());
    }
    EXPECT_EQ(Findings, GetParam().Findings);
}

TEST_P(UnloadVerdict, IsConfirmedByLoadingItForReal) {
    const TProgramRun Run = Bplinfo({"--check", "--json", Modules + GetParam().File});
    // An assertion rather than an expectation, since the output is parsed next and an unexpected
    // exit may leave no JSON. Exit code 3 still comes with a full report.
    ASSERT_EQ(Run.ExitCode, GetParam().CheckExit) << Run.Output << Run.Errors;
    const json Check = json::parse(Run.Output);
    EXPECT_EQ(Check["loaded"], GetParam().LoadedByLoadPackage);
    // A package that LoadPackage refuses is opened by the dynamic loader alone.
    EXPECT_EQ(Check["loader_alone"], !GetParam().LoadedByLoadPackage);
    EXPECT_EQ(Check["gone"], GetParam().WillUnload);
    // Without this, a file that was never mapped would pass the zero check for regions after the
    // unload.
    EXPECT_GT(Check["regions_loaded"], 0);
    if (GetParam().WillUnload) {
        EXPECT_EQ(Check["regions_after"], 0);
        EXPECT_EQ(Check["in_module_list_after"], false);
        EXPECT_EQ(Check["kept_by"], json::array());
    } else {
        // A package that stays must show it twice: regions still mapped, and the loader still
        // holding it.
        EXPECT_GT(Check["regions_after"], 0);
        EXPECT_EQ(Check["loader_holds_after"], true);
        std::vector<std::string> KeptBy;
        // Takes over the findings that hold the file and drops the others. For ThreadExit.bpl,
        // tls-segment is false and falls out, which leaves thread-exit-destructors alone.
        for (const auto& [What, Keeps] : GetParam().Findings)
            if (Keeps) KeptBy.push_back(What);
        EXPECT_EQ(Names(Check["kept_by"], "what"), KeptBy);
    }
}

// The last argument names each case by the file's stem, because googletest accepts just letters,
// digits and underscores there: Dorvbpl2.bpl becomes Dorvbpl2.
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

TEST(UnloadVerdictOf, UniqueSymbolNamesTheSymbol) {
    const json R = Report(Modules + "UniqueSymbol.bpl");
    // The symbol is expected in its demangled form, with the function that encloses the static
    // variable.
    EXPECT_EQ(R["unload"]["findings"][0]["names"], json({"SharedCounter()::Counter"}));
}

// The second package's unit table, as it runs in a process of its own: the
// class library's rows move counters that the checking program's own start-up
// moved first; the rows of this package and Fbpl1's start from 0.
TEST(CheckOption, ReportsTheUnitTableAsItRan) {
    const TProgramRun Run = Bplinfo({"--check", "--json", Modules + "Dorvbpl2.bpl"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    const json Check = json::parse(Run.Output);
    // In order of initialization. A unit's place here, counted from 1, is its row number, so
    // inserting a unit shifts the rows of all that follow.
    const std::vector<std::string> Units = {"Sysinit",  "System",  "Windows",  "Sysconst", "Sysutils", "messages",
                                            "Activex",  "Math",    "Commctrl", "Imm",      "Winspool", "Flatsb",
                                            "Multimon", "Consts",  "Typinfo",  "Classes",  "Graphics", "Contnrs",
                                            "Clipbrd",  "Imglist", "Actnlist", "Menus",    "Controls", "Stdctrls",
                                            "Stdactns", "Forms",   "Printers", "Fbpl1",    "Dorvbpl2", "Fbpl2"};
    // Each unit has one row per phase, 60 for these 30 units. The loop indexes the rows unchecked,
    // so a wrong count has to end the test here.
    ASSERT_EQ(Check["rows"].size(), 2 * Units.size());
    for (std::size_t I = 0; I < 2 * Units.size(); ++I) {
        const json& Row = Check["rows"][I];
        const bool Initialization = I < Units.size();
        // Finalization runs the table backwards. With 30 units, I = 0 to 29 gives rows 1 to 30,
        // then I = 30 gives 60 - 30 = 30 and I = 59 gives 1.
        const int Number = Initialization ? static_cast<int>(I) + 1 : static_cast<int>(2 * Units.size() - I);
        const std::string& Unit = Units[Number - 1];
        SCOPED_TRACE(Unit);
        EXPECT_EQ(Row["phase"], Initialization ? "initialization" : "finalization");
        EXPECT_EQ(Row["row"], Number);
        EXPECT_EQ(Row["unit"], Unit);
        // Units whose row belongs to Dorvbpl2.bpl itself. Of the others, Fbpl1 belongs to
        // Dorvbpl1.bpl and the rest to Vcl50.bpl.
        const bool Own = Unit == "Sysinit" || Unit == "Windows" || Unit == "messages" || Unit == "Commctrl" ||
                         Unit == "Imm" || Unit == "Winspool" || Unit == "Dorvbpl2" || Unit == "Fbpl2";
        EXPECT_EQ(Row["module"], Own ? "Dorvbpl2.bpl" : Unit == "Fbpl1" ? "Dorvbpl1.bpl" : "Vcl50.bpl");
        // Initialization counts down by one and finalization counts back up. Fbpl1 goes 0 -> -1
        // and later -1 -> 0; System, already at -1 from the checking program's start-up, goes -1
        // -> -2 and later -2 -> -1.
        const int Start = Own || Unit == "Fbpl1" ? 0 : -1;
        // The outer braces make a list holding one object, the shape in which a row reports its
        // counters.
        const json Expected = Initialization ? json{{{"before", Start}, {"after", Start - 1}}}
                                             : json{{{"before", Start - 1}, {"after", Start}}};
        EXPECT_EQ(Row["counters"], Expected);
    }
}

TEST(CheckOption, TextSaysWhatKeptIt) {
    // This package is refused by LoadPackage and also stays mapped, so one run shows the refusal,
    // the fallback to the loader and the reason for staying.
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
    // The column widths are part of the expectation. 28 is the place of Fbpl1 in the unit table of
    // ReportsTheUnitTableAsItRan.
    EXPECT_THAT(Gone.Output, HasSubstr("  initialization 28   Fbpl1     Dorvbpl1.bpl  0 -> -1\n"));
}

// A file named without a directory is the one in the current directory.
TEST(CheckOption, TakesABareNameInTheCurrentDirectory) {
    Vcl::Testing::TTempDirectory Dir;
    // The unit table of Dorvbpl2.bpl has rows from the other two modules, so they are copied along
    // with it.
    for (const char* Module : {"Dorvbpl2.bpl", "Dorvbpl1.bpl", "Vcl50.bpl"})
        Vcl::Testing::CopyFile(Modules + Module, Dir.Path() + Module);
    // Started directly and not through Bplinfo, so that the temporary directory can be passed as
    // the current one.
    const TProgramRun Run =
        Vcl::Testing::RunProgramFile(BPLINFO, {"--check", "--json", "Dorvbpl2.bpl"}, {}, 60000, Dir.Path());
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    const json Check = json::parse(Run.Output);
    // The name is reported as it was given, with no directory put before it.
    EXPECT_EQ(Check["file"], "Dorvbpl2.bpl");
    // The copy there was loaded, not the one beside the checking program.
    EXPECT_GT(Check["regions_loaded"], 0);
    EXPECT_EQ(Check["gone"], true);
}

TEST(CheckOption, RefusesWhatIsNoPackage) {
    const TProgramRun Run = Bplinfo({"--check", Modules + "Dorvexe"});
    // Exit code 1 stands for a check that could not be carried out, as opposed to 3 for a package
    // that stayed. The reason goes to the error stream.
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_THAT(Run.Errors, HasSubstr("not a package"));
}

// A package whose initialization fails is reported with LoadPackage's message
// and the row that failed; the rows before it were finalized again.
class FailedLoad : public testing::TestWithParam<std::pair<const char*, const char*>> {};

// The parameter is the fixture's file and a part of the message that LoadPackage must give for it.
TEST_P(FailedLoad, IsReportedWithTheRowThatFailed) {
    const TProgramRun Run = Bplinfo({"--check", "--json", Modules + GetParam().first});
    // A failed load exits with 1 but still writes its JSON report, which the rest of the test
    // reads.
    EXPECT_EQ(Run.ExitCode, 1) << Run.Errors;
    const json Check = json::parse(Run.Output);
    EXPECT_EQ(Check["loaded"], false);
    EXPECT_THAT(Check["load_message"].get<std::string>(), HasSubstr(GetParam().second));
    // A failed load must leave nothing mapped.
    EXPECT_EQ(Check["gone"], true);
    std::vector<std::string> Rows;
    // Four letters are enough to tell the phases apart: "init" and "fina". A row thus becomes
    // "init Forms" or "init Fixture failed".
    for (const json& Row : Check["rows"])
        Rows.push_back(Row["phase"].get<std::string>().substr(0, 4) + " " + Row["unit"].get<std::string>() +
                       (Row["failed"].get<bool>() ? " failed" : ""));
    // Six rows succeed, the seventh fails, and the six are finalized in reverse. Fixture has no
    // finalization row, because its initialization never completed.
    EXPECT_EQ(Rows,
              (std::vector<std::string>{"init Sysinit", "init System", "init Windows", "init Sysutils", "init Classes",
                                        "init Forms", "init Fixture failed", "fina Forms", "fina Classes",
                                        "fina Sysutils", "fina Windows", "fina System", "fina Sysinit"}));
}

// The first failure is recognized by its own message. The second throws a plain int, which carries
// no message, so the report names its type.
INSTANTIATE_TEST_SUITE_P(Fixtures, FailedLoad,
                         testing::Values(std::pair{"InitRaises.bpl", "the fixture refuses to start"},
                                         std::pair{"InitThrows.bpl", "an exception of the C++ type int"}),
                         [](const auto& Info) { return std::filesystem::path(Info.param.first).stem().string(); });

}  // namespace
