// bplinfo's unload verdict, from the file alone and confirmed by --check, on
// small fixture packages that stay or go in each way a library can.
#include "BplinfoTestSupport.hpp"

namespace {

using namespace BplinfoTests;

// --- The unload verdict, from the file alone, and --check ---------------------

struct TUnloadCase {
    const char* File;
    // The same value is held against two sources: the verdict read from the file, and whether the
    // file was gone after a real load and unload.
    bool WillUnload;
    // Compared as a sequence, so the order counts. A finding with false is reported but does not
    // hold the file: Dorvbpl1.bpl has exit-handlers and still goes.
    std::vector<std::pair<std::string, bool>> Findings;  // what, keeps it mapped
    int CheckExit;                                       // 0 gone, 3 stayed
    // When false, the check is expected to have gone through the dynamic loader alone instead.
    bool LoadedByLoadPackage;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its file name
// instead of a dump of the struct's bytes.
void PrintTo(const TUnloadCase& Case, std::ostream* Out) { *Out << Case.File; }

// Both tests below run for each row of the table, so a verdict cannot be changed for the static
// report without the real load being held to it as well.
class UnloadVerdict : public testing::TestWithParam<TUnloadCase> {};

TEST_P(UnloadVerdict, NamesWhatWouldKeepIt) {
    const json R = Report(Modules + GetParam().File);
    EXPECT_EQ(R["unload"]["will_unload"], GetParam().WillUnload);
    std::vector<std::pair<std::string, bool>> Findings;
    for (const json& Finding : R["unload"]["findings"]) {
        Findings.emplace_back(Finding["what"], Finding["keeps_mapped"]);
        // The wording of the detail is left open; it only has to be there.
        EXPECT_FALSE(Finding["detail"].get<std::string>().empty());
    }
    // For ThreadExit.bpl this wants tls-segment first and thread-exit-destructors second; the same
    // two findings the other way round would fail.
    EXPECT_EQ(Findings, GetParam().Findings);
}

TEST_P(UnloadVerdict, IsConfirmedByLoadingItForReal) {
    const TProgramRun Run = Bplinfo({"--check", "--json", Modules + GetParam().File});
    // Stops here on an unexpected exit code, because the output may then be no JSON and parsing it
    // would throw before the program's own messages were shown.
    ASSERT_EQ(Run.ExitCode, GetParam().CheckExit) << Run.Output << Run.Errors;
    const json Check = json::parse(Run.Output);
    // The two flags are opposites for the files of this table only. A file can also be refused by
    // both ways, as the test of imports that bind to something else shows.
    EXPECT_EQ(Check["loaded"], GetParam().LoadedByLoadPackage);
    // A package that LoadPackage refuses is opened by the dynamic loader alone.
    EXPECT_EQ(Check["loader_alone"], !GetParam().LoadedByLoadPackage);
    EXPECT_EQ(Check["gone"], GetParam().WillUnload);
    // Shows that the file's mappings were really seen while it was loaded. Without this, a count
    // of 0 after the unload would prove nothing.
    EXPECT_GT(Check["regions_loaded"], 0);
    if (GetParam().WillUnload) {
        EXPECT_EQ(Check["regions_after"], 0);
        EXPECT_EQ(Check["in_module_list_after"], false);
        EXPECT_EQ(Check["kept_by"], json::array());
    } else {
        EXPECT_GT(Check["regions_after"], 0);
        EXPECT_EQ(Check["loader_holds_after"], true);
        // Only the findings that keep the file mapped may be named as the cause, in the order of
        // the report. ThreadExit.bpl has two findings, but kept_by must be thread-exit-destructors
        // alone.
        std::vector<std::string> KeptBy;
        for (const auto& [What, Keeps] : GetParam().Findings)
            if (Keeps) KeptBy.push_back(What);
        EXPECT_EQ(Names(Check["kept_by"], "what"), KeptBy);
    }
}

// The stem of the file becomes the test's name, "ThreadExit.bpl" giving ThreadExit. GoogleTest
// wants such names unique and made of letters, digits and underscores, so a new fixture's file
// name has to fit that.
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
    // The first finding is enough to look at, since the table above allows this file exactly one.
    // The symbol is expected in its readable C++ form, not in the mangled one.
    EXPECT_EQ(R["unload"]["findings"][0]["names"], json({"SharedCounter()::Counter"}));
}

// The second package's unit table, as it runs in a process of its own: the
// class library's rows move counters that the checking program's own start-up
// moved first; the rows of this package and Fbpl1's start from 0.
TEST(CheckOption, ReportsTheUnitTableAsItRan) {
    const TProgramRun Run = Bplinfo({"--check", "--json", Modules + "Dorvbpl2.bpl"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    const json Check = json::parse(Run.Output);
    // In the order of initialization, so a unit's place here plus one is its row number: Fbpl1 is
    // the 28th of 30. A unit added to one of the packages shifts the numbers of those after it.
    const std::vector<std::string> Units = {"Sysinit",  "System",  "Windows",  "Sysconst", "Sysutils", "messages",
                                            "Activex",  "Math",    "Commctrl", "Imm",      "Winspool", "Flatsb",
                                            "Multimon", "Consts",  "Typinfo",  "Classes",  "Graphics", "Contnrs",
                                            "Clipbrd",  "Imglist", "Actnlist", "Menus",    "Controls", "Stdctrls",
                                            "Stdactns", "Forms",   "Printers", "Fbpl1",    "Dorvbpl2", "Fbpl2"};
    // Two rows for each unit, one per phase. The loop below indexes the rows by this count, so a
    // different size must end the test here.
    ASSERT_EQ(Check["rows"].size(), 2 * Units.size());
    for (std::size_t I = 0; I < 2 * Units.size(); ++I) {
        const json& Row = Check["rows"][I];
        const bool Initialization = I < Units.size();
        // Finalization runs the table backwards while the row keeps its number. With 30 units,
        // index 0 is row 1 and index 29 is row 30; then index 30 is row 60 - 30 = 30 again, and
        // index 59 is row 1.
        const int Number = Initialization ? static_cast<int>(I) + 1 : static_cast<int>(2 * Units.size() - I);
        const std::string& Unit = Units[Number - 1];
        // Puts the unit's name into each failure message of this pass; otherwise 60 passes through
        // the same lines could not be told apart.
        SCOPED_TRACE(Unit);
        EXPECT_EQ(Row["phase"], Initialization ? "initialization" : "finalization");
        EXPECT_EQ(Row["row"], Number);
        EXPECT_EQ(Row["unit"], Unit);
        // The units that Dorvbpl2.bpl itself carries. Fbpl1 comes from Dorvbpl1.bpl, and the rest
        // from the class library.
        const bool Own = Unit == "Sysinit" || Unit == "Windows" || Unit == "messages" || Unit == "Commctrl" ||
                         Unit == "Imm" || Unit == "Winspool" || Unit == "Dorvbpl2" || Unit == "Fbpl2";
        EXPECT_EQ(Row["module"], Own ? "Dorvbpl2.bpl" : Unit == "Fbpl1" ? "Dorvbpl1.bpl" : "Vcl50.bpl");
        // Counters go down on initialization and back up on finalization. A unit of the two
        // packages runs 0 to -1 and back to 0; a class library unit, already initialized once by
        // the checking program, runs -1 to -2 and back to -1.
        const int Start = Own || Unit == "Fbpl1" ? 0 : -1;
        // The outer braces make an array of one object, so a row with a second counter would fail
        // too.
        const json Expected = Initialization ? json{{{"before", Start}, {"after", Start - 1}}}
                                             : json{{{"before", Start - 1}, {"after", Start}}};
        EXPECT_EQ(Row["counters"], Expected);
    }
}

TEST(CheckOption, TextSaysWhatKeptIt) {
    const TProgramRun Run = Bplinfo({"--check", Modules + "ThreadExit.bpl"});
    EXPECT_EQ(Run.ExitCode, 3);
    EXPECT_THAT(Run.Output, HasSubstr("LoadPackage refused it: "));
    // The closing newline pins the end of the message, so nothing may follow the reason on that
    // line.
    EXPECT_THAT(Run.Output, HasSubstr("it could not be unloaded before the program ends (it has destructors of "
                                      "thread-local objects, registered through __cxa_thread_atexit)\n"));
    EXPECT_THAT(Run.Output, HasSubstr("Opened by the dynamic loader alone, initialized, finalized and closed"));
    EXPECT_THAT(Run.Output, HasSubstr("After the unload: STAYED: "));
    EXPECT_THAT(Run.Output,
                HasSubstr("What kept it: destructors of thread-local objects, registered through __cxa_thread_atexit"));
    const TProgramRun Gone = Bplinfo({"--check", Modules + "Dorvbpl2.bpl"});
    EXPECT_THAT(Gone.Output, HasSubstr("After the unload: gone: no region of the file is mapped"));
    // Row 28 of the unit table checked above, here in its text form. The spaces are part of the
    // expectation, so a change of column widths fails here.
    EXPECT_THAT(Gone.Output, HasSubstr("  initialization 28   Fbpl1     Dorvbpl1.bpl  0 -> -1\n"));
}

// A file named without a directory is the one in the current directory.
TEST(CheckOption, TakesABareNameInTheCurrentDirectory) {
    // The package needs the other two modules, as its unit table shows, so they are copied with
    // it. The names are appended directly to the path, which therefore has to end in a separator.
    Vcl::Testing::TTempDirectory Dir;
    for (const char* Module : {"Dorvbpl2.bpl", "Dorvbpl1.bpl", "Vcl50.bpl"})
        Vcl::Testing::CopyFile(Modules + Module, Dir.Path() + Module);
    const TProgramRun Run =
        Vcl::Testing::RunProgramFile(BPLINFO, {"--check", "--json", "Dorvbpl2.bpl"}, {}, 60000, Dir.Path());
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    const json Check = json::parse(Run.Output);
    // The name is given back as it was typed, with no directory put in front.
    EXPECT_EQ(Check["file"], "Dorvbpl2.bpl");
    // The copy there was loaded, not the one beside the checking program.
    EXPECT_GT(Check["regions_loaded"], 0);
    EXPECT_EQ(Check["gone"], true);
}

TEST(CheckOption, RefusesWhatIsNoPackage) {
    const TProgramRun Run = Bplinfo({"--check", Modules + "Dorvexe"});
    // Exit code 1 stands apart from 3: 3 means the file was opened and stayed, 1 that the check
    // could not be carried through. The reason goes to the error output.
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_THAT(Run.Errors, HasSubstr("not a package"));
}

// A package whose initialization fails is reported with LoadPackage's message
// and the row that failed; the rows before it were finalized again.
class FailedLoad : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(FailedLoad, IsReportedWithTheRowThatFailed) {
    const TProgramRun Run = Bplinfo({"--check", "--json", Modules + GetParam().first});
    EXPECT_EQ(Run.ExitCode, 1) << Run.Errors;
    const json Check = json::parse(Run.Output);
    EXPECT_EQ(Check["loaded"], false);
    EXPECT_THAT(Check["load_message"].get<std::string>(), HasSubstr(GetParam().second));
    // A failed load must leave nothing behind either, although the exit code is 1.
    EXPECT_EQ(Check["gone"], true);
    std::vector<std::string> Rows;
    // Each row becomes one short string, the phase cut to four letters: "init System", "fina
    // System", "init Fixture failed".
    for (const json& Row : Check["rows"])
        Rows.push_back(Row["phase"].get<std::string>().substr(0, 4) + " " + Row["unit"].get<std::string>() +
                       (Row["failed"].get<bool>() ? " failed" : ""));
    // Seven rows start but only six are finalized, in reverse order. Fixture failed in its
    // initialization, so its own finalization must not appear.
    EXPECT_EQ(Rows,
              (std::vector<std::string>{"init Sysinit", "init System", "init Windows", "init Sysutils", "init Classes",
                                        "init Forms", "init Fixture failed", "fina Forms", "fina Classes",
                                        "fina Sysutils", "fina Windows", "fina System", "fina Sysinit"}));
}

// The first fixture's failure brings a message of its own. The second throws an int, which has no
// message, so the report has to name the type instead.
INSTANTIATE_TEST_SUITE_P(Fixtures, FailedLoad,
                         testing::Values(std::pair{"InitRaises.bpl", "the fixture refuses to start"},
                                         std::pair{"InitThrows.bpl", "an exception of the C++ type int"}),
                         [](const auto& Info) { return std::filesystem::path(Info.param.first).stem().string(); });

}  // namespace

namespace {

// --- Where the check died ------------------------------------------------------

// bplinfo beside a stand-in for its checking child, which says what it would
// say up to the point where it dies.
struct TDeathCase {
    // Also used as the test's name, so letters and digits without spaces.
    const char* What;
    // Each line is put between single quotes in a shell script, so it must not contain a single
    // quote itself.
    std::vector<std::string> Lines;  // what the child wrote, one line each
    const char* Death;               // how it ends: a shell command
    std::string Placed;              // what bplinfo says after the file's name
};

void PrintTo(const TDeathCase& Case, std::ostream* Out) { *Out << Case.What; }

// Members without their enclosing braces, to be joined into a stage line: the unloading case
// becomes {"stage":"unloading","load":{"ok":true}}.
const std::string Loaded = R"("load":{"ok":true})", Unloaded = R"("unload":{"ok":true})";

class CheckDeath : public testing::TestWithParam<TDeathCase> {};

TEST_P(CheckDeath, IsPlacedWithWhatTheCallsHadSaid) {
    Vcl::Testing::TTempDirectory Dir;
    // bplinfo is copied because it takes the bplcheck that lies beside it; in a directory of its
    // own, that is the script written below.
    Vcl::Testing::CopyFile(BPLINFO, Dir.Path() + "bplinfo");
    std::string Script = "#!/bin/sh\n";
    // The line is passed as an argument to %s and not as the format, so a percent sign or
    // backslash in it would come out unchanged.
    for (const std::string& Line : GetParam().Lines) Script += "printf '%s\\n' '" + Line + "'\n";
    Vcl::Testing::WriteFile(Dir.Path() + "bplcheck", Script + GetParam().Death + "\n");
    // A freshly written file is not executable, and bplinfo could not start the script without
    // this.
    std::filesystem::permissions(Dir.Path() + "bplcheck", std::filesystem::perms::owner_all);
    const std::string File = Modules + "Dorvbpl2.bpl";
    const TProgramRun Run = Vcl::Testing::RunProgramFile(Dir.Path() + "bplinfo", {"--check", File});
    EXPECT_EQ(Run.ExitCode, 1) << Run.Output;
    // The whole error output is compared, so a second line or a stray word fails the case.
    EXPECT_EQ(Run.Errors, "bplinfo: " + File + ": " + GetParam().Placed + "\n");
}

// The last complete line decides the place, and the outcomes it carries supply the part after the
// semicolon. A report already received does not rescue a run that then crashes, as AtItsExit
// shows. With exit code 0 and no report, no stage is named at all.
INSTANTIATE_TEST_SUITE_P(
    Stages, CheckDeath,
    testing::Values(
        TDeathCase{"BeforeItBegan", {}, "kill -SEGV $$",
                   "the check crashed (Segmentation fault) before it began to load the package"},
        TDeathCase{"Loading", {R"({"stage":"loading"})"}, "kill -SEGV $$",
                   "the check crashed (Segmentation fault) while LoadPackage was loading it; LoadPackage had not "
                   "returned"},
        TDeathCase{"Unloading",
                   {R"({"stage":"loading"})", R"({"stage":"unloading",)" + Loaded + "}"},
                   "kill -ABRT $$",
                   "the check crashed (Aborted) while UnloadPackage was unloading it; LoadPackage had loaded it, "
                   "UnloadPackage had not returned"},
        TDeathCase{"WalkingTheListAfterTheUnload",
                   {R"({"stage":"loading"})", R"({"stage":"unloading",)" + Loaded + "}",
                    R"({"stage":"regions",)" + Loaded + "," + Unloaded + "}",
                    R"({"stage":"module list",)" + Loaded + "," + Unloaded + "}"},
                   "kill -SEGV $$",
                   "the check crashed (Segmentation fault) after the unload, while walking the module list; "
                   "LoadPackage had loaded it, UnloadPackage had returned"},
        TDeathCase{"AfterAFailedUnload",
                   {R"({"stage":"regions",)" + Loaded + R"(,"unload":{"ok":false,"message":"it would not go"}})"},
                   "kill -SEGV $$",
                   "the check crashed (Segmentation fault) after the unload, while looking for regions of the file "
                   "still mapped; LoadPackage had loaded it, UnloadPackage had failed: it would not go"},
        TDeathCase{"OpenedAlone",
                   {R"({"stage":"loading"})", R"({"stage":"initializing alone"})"},
                   "kill -SEGV $$",
                   "the check crashed (Segmentation fault) while its \"Initialize\" ran, the file opened by the "
                   "dynamic loader alone"},
        TDeathCase{"AtItsExit",
                   {R"({"stage":"loader",)" + Loaded + "," + Unloaded + "}", R"({"report":{}})",
                    R"({"stage":"exiting",)" + Loaded + "," + Unloaded + "}"},
                   "kill -SEGV $$",
                   "the check crashed (Segmentation fault) at the exit of the checking program, after its report; "
                   "LoadPackage had loaded it, UnloadPackage had returned"},
        // A line that a death cut short is not taken for what it began to say.
        TDeathCase{"LineCutShort",
                   {R"({"stage":"loading"})"},
                   R"(printf '{"stage":"unlo'; kill -SEGV $$)",
                   "the check crashed (Segmentation fault) while LoadPackage was loading it; LoadPackage had not "
                   "returned"},
        TDeathCase{"ExitWithoutReport", {R"({"stage":"loading"})"}, "exit 3",
                   "the check failed (exit code 3) while LoadPackage was loading it; LoadPackage had not returned"},
        TDeathCase{"EndWithoutReport", {R"({"stage":"loading"})"}, "exit 0",
                   "the check ended without its report"}),
    [](const auto& Info) { return std::string(Info.param.What); });

// The real checking child on packages that end the process where they run.
TEST(CheckDeath, IsPlacedInThePackageThatDied) {
    // One package aborts in each direction, so the two messages must differ in whether LoadPackage
    // had returned.
    const TProgramRun Loading = Bplinfo({"--check", Modules + "InitAborts.bpl"});
    EXPECT_EQ(Loading.ExitCode, 1);
    EXPECT_THAT(Loading.Errors,
                HasSubstr("the check crashed (Aborted) while LoadPackage was loading it; LoadPackage had not returned"));
    const TProgramRun Unloading = Bplinfo({"--check", Modules + "FiniAborts.bpl"});
    EXPECT_EQ(Unloading.ExitCode, 1);
    EXPECT_THAT(Unloading.Errors, HasSubstr("the check crashed (Aborted) while UnloadPackage was unloading it; "
                                            "LoadPackage had loaded it, UnloadPackage had not returned"));
}

// What the child says as it goes, and in which order, for a package that goes.
TEST(CheckChild, TellsWhatItIsAboutToDo) {
    // Runs the child directly, without bplinfo between, to see its raw lines. The offscreen
    // platform lets Qt start where there is no display.
    const TProgramRun Run = Vcl::Testing::RunProgramFile(Modules + "bplcheck", {Modules + "Dorvbpl2.bpl"},
                                                         {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    std::vector<std::string> Stages;
    std::istringstream In(Run.Output);
    for (std::string Line; std::getline(In, Line);) {
        // Each line has to be a complete JSON document by itself; one spread over several lines
        // would throw here.
        const json Said = json::parse(Line);
        Stages.push_back(Said.contains("report") ? "report" : Said.at("stage").get<std::string>());
        // The first stage after the unload and the last one of all. Both must still carry the
        // outcome of the two calls, since a death is placed from the last line alone.
        if (Stages.back() == "regions" || Stages.back() == "exiting") {
            EXPECT_EQ(Said["load"], json({{"ok", true}}));
            EXPECT_EQ(Said["unload"], json({{"ok", true}}));
        }
    }
    EXPECT_EQ(Stages, (std::vector<std::string>{"loading", "unloading", "regions", "module list", "loader", "report",
                                                "exiting"}));
}

// --- What the dynamic loader alone is given -----------------------------------

// A file that would stay is opened by the loader alone only when it is sound
// otherwise: this one's import would bind to a variable, which the package's
// finalization would call.
TEST(CheckOption, OpensAloneNoFileWhoseImportsBindToSomethingElse) {
    const std::string File = CORPUS_DIRECTORY "/CannotBeUnloadedImportNamesData.bpl";
    const TProgramRun Run = Bplinfo({"--check", "--json", File});
    // 1 and not 3: the file was never opened, so there was nothing that could have stayed.
    ASSERT_EQ(Run.ExitCode, 1) << Run.Errors;
    const json Check = json::parse(Run.Output);
    EXPECT_EQ(Check["loaded"], false);
    EXPECT_THAT(Check["load_message"].get<std::string>(), HasSubstr("it can never be unloaded"));
    EXPECT_EQ(Check["loader_alone"], false);
    EXPECT_EQ(Check["not_alone_because"],
              "it imports System::UnitTableObserver as a function, but Vcl50.bpl defines it as a data object of 8 "
              "bytes");
    // Holds as well for a file that neither way opened, so it must be read together with loaded
    // and loader_alone.
    EXPECT_EQ(Check["gone"], true);
    const TProgramRun Text = Bplinfo({"--check", File});
    EXPECT_THAT(Text.Output, HasSubstr("Not opened by the dynamic loader alone: it imports "
                                       "System::UnitTableObserver as a function"));
}

}  // namespace
