// The reading of the rules and their check, on small tables and trees made
// for each case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "IncludeRules.hpp"

namespace {

using Layers::TTable;
using Layers::TViolation;

// The section as docs/architecture.md writes it, with text around it that
// is no part of it.
const std::string Document = R"(# Map

| Code in | Something else | x |
|---|---|---|
| `not/a/rule/` | — | — |

## What may include what

Prose before the table.

| Code in | May include of the tree | Of the outside |
|---|---|---|
| `lib/base/` | — | — |
| `lib/platform/*.hpp` | `lib/platform/*.hpp`, `lib/platform/*/inline/` | — |
| `lib/platform/posix/`, `lib/platform/other/`: backends | `lib/platform/*.hpp`, `lib/base/` | POSIX |
| `lib/units/`, `lib/*.cpp` (the units) | `lib/base/`, `lib/units/`, `lib/platform/*.hpp` | — |
| `lib/units/tests/` | `lib/units/` | POSIX, Qt |

### The groups

| Group | Headers |
|---|---|
| POSIX | `<unistd.h>`, `<sys/*>` |
| Qt | `<Q*>` |

## Next section

| Code in | Ignored | here |
|---|---|---|
| `elsewhere/` | — | — |
)";

// Reads a table that is meant to be sound. A failure is recorded with the reader's message, but
// the test goes on with what was read.
TTable Read(const std::string& Text) {
    TTable Table;
    std::string Problem;
    EXPECT_TRUE(Layers::ReadTable(Text, Table, Problem)) << Problem;
    return Table;
}

TEST(IncludeTable, ReadsTheRowsAndGroupsOfItsSectionOnly) {
    const TTable Table = Read(Document);
    // The document has a table headed "Code in" before the section and another after it. Five rows
    // mean that neither was taken in, and that "### The groups" did not end the section.
    ASSERT_EQ(Table.Rules.size(), 5u);
    EXPECT_EQ(Table.Rules[0].CodeIn, std::vector<std::string>{"lib/base/"});
    EXPECT_TRUE(Table.Rules[0].MayInclude.empty());
    EXPECT_TRUE(Table.Rules[0].Groups.empty());
    EXPECT_EQ(Table.Rules[1].MayInclude, (std::vector<std::string>{"lib/platform/*.hpp", "lib/platform/*/inline/"}));
    // The words after the backquotes in that cell, ": backends", are no part of the patterns.
    EXPECT_EQ(Table.Rules[2].CodeIn, (std::vector<std::string>{"lib/platform/posix/", "lib/platform/other/"}));
    EXPECT_EQ(Table.Rules[2].Groups, std::vector<std::string>{"POSIX"});
    EXPECT_EQ(Table.Rules[3].CodeIn, (std::vector<std::string>{"lib/units/", "lib/*.cpp"}));
    EXPECT_EQ(Table.Rules[4].Groups, (std::vector<std::string>{"POSIX", "Qt"}));
    EXPECT_EQ(Table.Rules[2].Line, 15);
    ASSERT_EQ(Table.Groups.size(), 2u);
    // The angle brackets are gone and the star is kept.
    EXPECT_EQ(Table.Groups.at("POSIX"), (std::vector<std::string>{"unistd.h", "sys/*"}));
}

struct TBadTable {
    const char* Name;
    std::string Text;
    const char* Problem;  // the start of what ReadTable says
};

// GoogleTest finds this by the argument's type, so it must stand in the same namespace as
// TBadTable. It shows the case's name in place of the raw bytes of the struct.
void PrintTo(const TBadTable& Case, std::ostream* Out) { *Out << Case.Name; }

const std::string Heading = "## What may include what\n\n";
const std::string Groups = "\n| Group | Headers |\n|---|---|\n| POSIX | `<unistd.h>` |\n";
const std::string Rules = "| Code in | Tree | Outside |\n|---|---|---|\n";

class BadIncludeTables : public testing::TestWithParam<TBadTable> {};

TEST_P(BadIncludeTables, AreRefusedSayingWhere) {
    TTable Table;
    std::string Problem;
    EXPECT_FALSE(Layers::ReadTable(GetParam().Text, Table, Problem));
    // Searching backwards from position 0 can find the text only at the very start, so this
    // compares a prefix; the rest of the message is free to change.
    EXPECT_EQ(Problem.rfind(GetParam().Problem, 0), 0u) << Problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadIncludeTables,
    testing::Values(
        TBadTable{"NoSection", "# Map\n\n" + Rules + "| `a/` | — | — |\n" + Groups, "no section"},
        TBadTable{"NoRules", Heading + Groups, "the section has no table whose first column is \"Code in\""},
        TBadTable{"NoGroups", Heading + Rules + "| `a/` | — | — |\n",
                  "the section has no table whose first column is \"Group\""},
        TBadTable{"UnknownGroup", Heading + Rules + "| `a/` | — | POSIX, Qt |\n" + Groups,
                  "line 5: the group \"Qt\" is not in the table of groups"},
        TBadTable{"MissingCell", Heading + Rules + "| `a/` | — |\n" + Groups, "line 5: a row of the rules has 2 cells"},
        TBadTable{"NoFiles", Heading + Rules + "| the units | — | — |\n" + Groups, "line 5: the row names no files"},
        TBadTable{"TreeNotQuoted", Heading + Rules + "| `a/` | b/ | — |\n" + Groups,
                  "line 5: what the row allows of the tree is neither"},
        TBadTable{"OutsideTheTree", Heading + Rules + "| `../a/` | — | — |\n" + Groups,
                  "line 5: `../a/` is no path from the tree's root"},
        TBadTable{
            "HeaderWithoutBrackets",
            Heading + Rules + "| `a/` | — | — |\n" + "\n| Group | Headers |\n|---|---|\n" + "| POSIX | `unistd.h` |\n",
            "line 9: `unistd.h` is no header in angle brackets"}),
    [](const testing::TestParamInfo<TBadTable>& Info) { return std::string(Info.param.Name); });

struct TPathCase {
    const char* Pattern;
    const char* Path;
    bool Matches;
};

TEST(IncludePaths, MatchFoldersFilesAndStarsWithinOneName) {
    const TPathCase Cases[] = {
        {"vcl/text/", "vcl/text/Cp1251.hpp", true},
        {"vcl/text/", "vcl/text/deep/er/File.hpp", true},
        {"vcl/text/", "vcl/textual/File.hpp", false},
        {"vcl/text/", "vcl/text", false},
        {"vcl/*.hpp", "vcl/Modules.hpp", true},
        {"vcl/*.hpp", "vcl/include/Forms.hpp", false},
        {"vcl/*.hpp", "vcl/Modules.cpp", false},
        {"vcl/platform/*/backend/", "vcl/platform/linux/backend/CurrentThread.hpp", true},
        {"vcl/platform/*/backend/", "vcl/platform/backend/CurrentThread.hpp", false},
        {"dorvbpl1/Fbpl1.h", "dorvbpl1/Fbpl1.h", true},
        {"dorvbpl1/Fbpl1.h", "dorvbpl1/Fbpl1.hpp", false},
        {"*/tests/", "host/tests/HostTestMain.h", true},
        {"*/tests/", "vcl/platform/qt/tests/DisplaysTests.cpp", false},
    };
    for (const TPathCase& Case : Cases)
        EXPECT_EQ(Layers::PathMatches(Case.Pattern, Case.Path), Case.Matches) << Case.Pattern << " " << Case.Path;
}

TEST(IncludeLines, AreReadWithTheirLineAndBrackets) {
    const std::vector<Layers::TInclude> Found = Layers::IncludesOf(
        "#include \"a/b.hpp\"\n"
        "  #  include <vector>\n"
        "// #include \"commented.hpp\"\n"
        "#define INCLUDE \"x.hpp\"\n"
        "#include HEADER_OF_A_MACRO\n"
        "#include\t\"../up.hpp\" // why\n"
        "#pragma once\n");
    ASSERT_EQ(Found.size(), 3u);
    EXPECT_EQ(Found[0].Line, 1);
    EXPECT_EQ(Found[0].Name, "a/b.hpp");
    EXPECT_FALSE(Found[0].Angled);
    EXPECT_EQ(Found[1].Line, 2);
    EXPECT_EQ(Found[1].Name, "vector");
    EXPECT_TRUE(Found[1].Angled);
    EXPECT_EQ(Found[2].Line, 6);
    EXPECT_EQ(Found[2].Name, "../up.hpp");
}

// A tree of the document's folders, each file with its text.
class IncludeCheck : public testing::Test {
protected:
    // Sound as it stands, and made anew for each test, so a test may change it freely. It covers
    // the ways an include is allowed: by a pattern of the row, by the file's own folder
    // ("Own.hpp"), by a group of the row (<sys/stat.h>), and by being in no group
    // (<gtest/gtest.h>). "inline/Thread.hpp" in lib/platform/Widgets.hpp is not found from that
    // folder and so stands for the files of both backends.
    std::map<std::string, std::string> Tree{
        {"lib/base/Text.hpp", "#include <string>\n"},
        {"lib/platform/Widgets.hpp", "#include \"platform/Runtime.hpp\"\n#include \"inline/Thread.hpp\"\n"},
        {"lib/platform/Runtime.hpp", ""},
        {"lib/platform/posix/inline/Thread.hpp", "#include <unistd.h>\n"},
        {"lib/platform/other/inline/Thread.hpp", ""},
        {"lib/platform/posix/Widgets.cpp",
         "#include \"platform/Widgets.hpp\"\n#include \"base/Text.hpp\"\n#include \"Own.hpp\"\n#include "
         "<sys/stat.h>\n"},
        {"lib/platform/posix/Own.hpp", ""},
        {"lib/units/Forms.hpp", "#include \"base/Text.hpp\"\n"},
        {"lib/Forms.cpp", "#include \"units/Forms.hpp\"\n#include <gtest/gtest.h>\n"},
        {"lib/units/tests/FormsTests.cpp", "#include <QWidget>\n#include \"units/Forms.hpp\"\n"},
    };

    // The keys of the map are the list of files, in sorted order, which also settles the order of
    // the violations. The call below needs its namespace, since this method hides the function of
    // the same name.
    std::vector<TViolation> Check() {
        std::vector<std::string> Files;
        for (const auto& [File, Text] : Tree) Files.push_back(File);
        return Layers::Check(Read(Document), Files, [this](const std::string& File) { return Tree.at(File); });
    }
};

TEST_F(IncludeCheck, AllowsWhatTheRowsOwnFoldersAndUngroupedHeadersAllow) {
    const std::vector<TViolation> Found = Check();
    // Reports each violation by itself rather than a count, so that a failure shows which include
    // was refused and why.
    for (const TViolation& V : Found) ADD_FAILURE() << V.File << ":" << V.Line << ": " << V.What;
}

// One file's new text and the single violation that it must cause. Line is 0 where the file as a
// whole is at fault, and What is compared in full.
struct TBreach {
    const char* Name;
    const char* File;
    const char* Text;
    int Line;
    const char* What;
};

void PrintTo(const TBreach& Case, std::ostream* Out) { *Out << Case.Name; }

// IncludeCheck already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second copy of that base.
class IncludeBreaches : public IncludeCheck, public testing::WithParamInterface<TBreach> {};

TEST_P(IncludeBreaches, AreReportedWithTheFileAndTheLine) {
    const TBreach& Case = GetParam();
    // Replaces the file's text, or adds the file if the tree has none of that name, as with
    // "tools/Tool.cpp".
    Tree[Case.File] = Case.Text;
    const std::vector<TViolation> Found = Check();
    // The rest of the tree is sound, so a second violation would mean that the change upset
    // another file or was reported twice. The test stops here if the count is wrong, as the lines
    // below read the first entry.
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_EQ(Found[0].File, Case.File);
    EXPECT_EQ(Found[0].Line, Case.Line);
    EXPECT_EQ(Found[0].What, Case.What);
}

// The cases take different ways through the search. "../units/Forms.hpp" from lib/base leads
// straight to lib/units/Forms.hpp. "../../x/../units/Forms.hpp" leads to units/Forms.hpp, which is
// not in the tree, and is then found by its ending. <Widgets.cpp> shows that names in angle
// brackets are looked for in the tree too. In the last case the file lies below the including
// one's folder, so the other backend's Thread.hpp is not considered and there is one violation,
// not two.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncludeBreaches,
    testing::Values(
        TBreach{"AnInterfaceIncludesAUnit", "lib/platform/Widgets.hpp",
                "#include \"platform/Runtime.hpp\"\n\n#include \"units/Forms.hpp\"\n", 3,
                "#include \"units/Forms.hpp\" is lib/units/Forms.hpp, which the row of `lib/platform/*.hpp` (line "
                "14) does not allow"},
        TBreach{"AWayUpAndAround", "lib/base/Text.hpp", "#include \"../units/Forms.hpp\"\n", 1,
                "#include \"../units/Forms.hpp\" is lib/units/Forms.hpp, which the row of `lib/base/` (line 13) does "
                "not allow"},
        TBreach{"AnUpPathThatDoesNotLeadThere", "lib/base/Text.hpp", "#include \"../../x/../units/Forms.hpp\"\n", 1,
                "#include \"../../x/../units/Forms.hpp\" is lib/units/Forms.hpp, which the row of `lib/base/` (line "
                "13) does not allow"},
        TBreach{"ABracketedHeaderOfTheTree", "lib/base/Text.hpp", "#include <Widgets.cpp>\n", 1,
                "#include <Widgets.cpp> is lib/platform/posix/Widgets.cpp, which the row of `lib/base/` (line 13) "
                "does not allow"},
        TBreach{"AGroupedHeaderWhereNoneIsAllowed", "lib/units/Forms.hpp", "#include <string>\n#include <sys/mman.h>\n",
                2,
                "#include <sys/mman.h> is of the group POSIX, which the row of `lib/units/` (line 16) does not allow"},
        TBreach{"AGroupOtherThanTheAllowedOne", "lib/platform/posix/Own.hpp", "#include <QString>\n", 1,
                "#include <QString> is of the group Qt, which the row of `lib/platform/posix/` (line 15) does not "
                "allow (POSIX)"},
        TBreach{"AFileThatNoRowIsFor", "tools/Tool.cpp", "", 0, "no row of the table says what code in it may include"},
        TBreach{"ASubfolderIsNoOwnFolder", "lib/platform/posix/Own.hpp", "#include \"inline/Thread.hpp\"\n", 1,
                "#include \"inline/Thread.hpp\" is lib/platform/posix/inline/Thread.hpp, which the row of "
                "`lib/platform/posix/` (line 15) does not allow"}),
    [](const testing::TestParamInfo<TBreach>& Info) { return std::string(Info.param.Name); });

TEST_F(IncludeCheck, ChecksEveryFileThatANameMayStandFor) {
    // Each backend has an inline/Thread.hpp: the row allows both. A unit may
    // include neither.
    Tree["lib/Forms.cpp"] = "#include \"inline/Thread.hpp\"\n";
    // From lib/ the name would be lib/inline/Thread.hpp, which does not exist, so both files with
    // that ending are judged, in the order of the list: "other" before "posix".
    const std::vector<TViolation> Found = Check();
    ASSERT_EQ(Found.size(), 2u);
    EXPECT_EQ(Found[0].What,
              "#include \"inline/Thread.hpp\" is lib/platform/other/inline/Thread.hpp, which the row of `lib/*.cpp` "
              "(line 16) does not allow");
    EXPECT_EQ(Found[1].What,
              "#include \"inline/Thread.hpp\" is lib/platform/posix/inline/Thread.hpp, which the row of `lib/*.cpp` "
              "(line 16) does not allow");
}

TEST(IncludeRows, OfEqualStandingForOneFileAreReported) {
    TTable Table = Read(Document);
    Table.Rules.push_back({{"lib/base/"}, {}, {}, 99});
    const std::vector<TViolation> Found =
        Layers::Check(Table, {"lib/base/Text.hpp"}, [](const std::string&) { return std::string(); });
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_EQ(Found[0].What, "the rows at lines 13 (`lib/base/`) and 99 (`lib/base/`) are both for it");
}

TEST(SourceFiles, LeaveOutHiddenFoldersBuildTreesAndTheFolderToSkip) {
    namespace fs = std::filesystem;
    // The process number keeps test runs at the same time apart; a folder left behind by an
    // earlier run with the same number is removed first.
    const fs::path Root = fs::temp_directory_path() / ("layers-tree-" + std::to_string(::getpid()));
    fs::remove_all(Root);
    const auto Make = [&Root](const std::string& File) {
        fs::create_directories((Root / File).parent_path());
        std::ofstream(Root / File) << "\n";
    };
    // Has one entry for each reason to leave a file out: notes.txt for its extension, .git as
    // hidden, build for its CMakeCache.txt, and out as the folder to skip. The last is not in the
    // name list of SourceFiles and is passed as Skip below.
    for (const char* File : {"a.cpp", "notes.txt", "sub/b.hpp", "sub/deeper/c.h", ".git/d.cpp", "build/CMakeCache.txt",
                             "build/e.cpp", "out/f.cpp", "examples/g.cc"})
        Make(File);
    // An EXPECT and not an ASSERT, so that the folder is removed even when the lists differ. The
    // expected list is sorted by the whole path, which puts "examples/g.cc" before "sub/b.hpp".
    EXPECT_EQ(Layers::SourceFiles(Root.string(), (Root / "out").string()),
              (std::vector<std::string>{"a.cpp", "examples/g.cc", "sub/b.hpp", "sub/deeper/c.h"}));
    fs::remove_all(Root);
}

}  // namespace
