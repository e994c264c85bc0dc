/*
 * Turns the tables of a Markdown document into rules and holds the #include lines of a set of
 * files against them. ReadTable fills a TTable, which Check then takes with a list of paths and a
 * callback that gives a file's text; SourceFiles can make that list from a folder on disk. For a
 * file, Check picks the row with the closest pattern, takes the includes from IncludesOf, finds
 * the files of the tree that an include may stand for, and tests them with PathMatches. A name
 * found nowhere in the tree is held against the header groups instead. No state is kept between
 * calls, and the paths are expected with '/' between their names.
 */
#include "IncludeRules.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

namespace Layers {

namespace {

// Compared with a whole trimmed line, so a heading that has further words after these does not
// open the section.
const std::string SectionHeading = "## What may include what";

// The '\r' goes too, so a document with CRLF line ends reads the same as one with plain line ends.
std::string Trimmed(const std::string& Text) {
    const std::size_t First = Text.find_first_not_of(" \t\r");
    if (First == std::string::npos) return std::string();
    return Text.substr(First, Text.find_last_not_of(" \t\r") - First + 1);
}

// Empty parts are kept: "a//b" split at '/' gives "a", "" and "b", and an empty text gives one
// empty part. The callers count on this, as they tell cells and quoted texts by their position.
std::vector<std::string> Split(const std::string& Text, char Separator) {
    std::vector<std::string> Parts;
    std::size_t Start = 0;
    for (std::size_t At; (At = Text.find(Separator, Start)) != std::string::npos; Start = At + 1)
        Parts.push_back(Text.substr(Start, At - Start));
    Parts.push_back(Text.substr(Start));
    return Parts;
}

// The cells of a table's row: "| a | b |" gives "a" and "b".
std::vector<std::string> Cells(const std::string& Row) {
    std::vector<std::string> Parts = Split(Trimmed(Row), '|');
    // The bars at both ends leave an empty part before the first cell and one after the last: "| a
    // | b |" splits into four parts, of which the loop keeps the middle two. Without a closing bar
    // the last text is dropped.
    if (Parts.size() < 2) return {};
    std::vector<std::string> Result;
    for (std::size_t I = 1; I + 1 < Parts.size(); ++I) Result.push_back(Trimmed(Parts[I]));
    return Result;
}

// The texts in backquotes.
std::vector<std::string> Quoted(const std::string& Cell) {
    std::vector<std::string> Result;
    const std::vector<std::string> Parts = Split(Cell, '`');
    // Splitting at the backquotes puts the quoted texts at the odd positions: "`a`, `b`" gives "",
    // "a", ", ", "b", "". A part with nothing after it had no closing backquote and is left out.
    for (std::size_t I = 1; I < Parts.size(); I += 2)
        if (I + 1 < Parts.size()) Result.push_back(Parts[I]);
    return Result;
}

// An empty cell, a hyphen and an em dash all mean that the row allows nothing there. The cell must
// be trimmed already.
bool IsNone(const std::string& Cell) { return Cell.empty() || Cell == "-" || Cell == "\u2014"; }

// '*' stands for any run of characters, Slash or not as the caller says.
bool GlobMatches(const char* Pattern, const char* Text, bool StarCrossesSlash) {
    for (; *Pattern; ++Pattern, ++Text) {
        if (*Pattern == '*') {
            // Tries the rest of the pattern after a run of no characters, then of one, and so on.
            // The loop ends by returning: at the first fit, at the end of the text, or at a slash
            // that the star may not cross.
            for (const char* Rest = Text;; ++Rest) {
                if (GlobMatches(Pattern + 1, Rest, StarCrossesSlash)) return true;
                if (!*Rest || (*Rest == '/' && !StarCrossesSlash)) return false;
            }
        }
        // Also stops a text that is shorter than the pattern, since its closing zero differs from
        // the pattern's character; Text therefore does not run past its end.
        if (*Text != *Pattern) return false;
    }
    // The pattern is used up, so the text must be too: "a.h" does not match "a.hpp".
    return !*Text;
}

std::string DirectoryOf(const std::string& Path) {
    const std::size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash);
}

// Folder and name joined, "." and ".." taken away; empty when ".." leaves the tree.
std::string Joined(const std::string& Directory, const std::string& Name) {
    std::vector<std::string> Parts;
    for (const std::string& Part : Split(Directory.empty() ? Name : Directory + "/" + Name, '/')) {
        if (Part.empty() || Part == ".") continue;
        if (Part != "..") {
            // Works on names, without asking the disk: "lib/base" and "../units/Forms.hpp" give
            // "lib/units/Forms.hpp", as ".." takes "base" away again.
            Parts.push_back(Part);
        } else if (Parts.empty()) {
            return std::string();
        } else {
            Parts.pop_back();
        }
    }
    std::string Result;
    for (const std::string& Part : Parts) Result += (Result.empty() ? "" : "/") + Part;
    return Result;
}

// The name without what leads out of its folder ("../x/y.hpp" gives "x/y.hpp").
std::string WithoutLeadingUps(const std::string& Name) {
    std::string Rest = Name;
    while (Rest.rfind("../", 0) == 0 || Rest.rfind("./", 0) == 0) Rest.erase(0, Rest.find('/') + 1);
    return Rest;
}

int Specificity(const std::string& Pattern) {
    return static_cast<int>(Split(Pattern.back() == '/' ? Pattern.substr(0, Pattern.size() - 1) : Pattern, '/').size());
}

std::string Joined(const std::vector<std::string>& Texts) {
    std::string Result;
    for (const std::string& Text : Texts) Result += (Result.empty() ? "" : ", ") + Text;
    return Result;
}

// The best row found so far for a file, and which of its patterns matched, for the messages. Rule
// points into the table's vector, so the table must stay unchanged meanwhile; null means that no
// row matched.
struct TRowOf {
    const TRule* Rule = nullptr;
    std::string Pattern;
};

}  // namespace

// Goes through the lines once, with Current saying which table the line belongs to. Table is
// emptied at the start, but after a failure it may hold the rows read up to then, so it is of use
// only when the result is true.
bool ReadTable(const std::string& Document, TTable& Table, std::string& Problem) {
    Table = TTable();
    std::istringstream Lines(Document);
    std::string Line;
    int Number = 0;
    bool InSection = false, SawSection = false, SawRules = false, SawGroups = false;
    enum { NoTable, RulesTable, GroupsTable, OtherTable } Current = NoTable;
    bool PastSeparator = false;
    // The group names that rows use, with their lines. They are checked after the last line,
    // because the table of groups may come below the rules.
    std::vector<std::pair<int, std::string>> GroupUses;
    while (std::getline(Lines, Line)) {
        ++Number;
        const std::string Text = Trimmed(Line);
        // Headings of the first two levels open or end the section. One of the third level, "###
        // ", matches neither prefix, so the section may have subheadings between its tables.
        if (Text.rfind("# ", 0) == 0 || Text.rfind("## ", 0) == 0) {
            InSection = Text == SectionHeading;
            SawSection = SawSection || InSection;
            Current = NoTable;
            continue;
        }
        if (!InSection) continue;
        // A line that does not start with a bar ends the table, so the next row with bars is taken
        // as the heading of a new one.
        if (Text.empty() || Text[0] != '|') {
            Current = NoTable;
            continue;
        }
        const std::vector<std::string> Row = Cells(Text);
        if (Current == NoTable) {
            const std::string First = Row.empty() ? std::string() : Row[0];
            // The first cell of the heading row decides the kind. Rows of a table with another
            // heading are passed over without a check.
            Current = First == "Code in" ? RulesTable : First == "Group" ? GroupsTable : OtherTable;
            SawRules = SawRules || Current == RulesTable;
            SawGroups = SawGroups || Current == GroupsTable;
            PastSeparator = false;
            continue;
        }
        if (!PastSeparator) {
            PastSeparator = true;  // the line of dashes under the heading
            continue;
        }
        const std::string Where = "line " + std::to_string(Number);
        if (Current == RulesTable) {
            if (Row.size() != 3) {
                Problem = Where + ": a row of the rules has " + std::to_string(Row.size()) + " cells, not 3";
                return false;
            }
            TRule Rule;
            Rule.Line = Number;
            Rule.CodeIn = Quoted(Row[0]);
            Rule.MayInclude = Quoted(Row[1]);
            if (Rule.CodeIn.empty()) {
                Problem = Where + ": the row names no files in backquotes";
                return false;
            }
            // A cell with words but no backquotes is refused rather than read as "nothing
            // allowed", which would hide a slip in the document.
            if (Rule.MayInclude.empty() && !IsNone(Row[1])) {
                Problem = Where + ": what the row allows of the tree is neither in backquotes nor a dash";
                return false;
            }
            for (const std::string& Pattern : Rule.CodeIn) {
                // A pattern like "/a/" or "../a/" could not fit paths that start at the tree's
                // root, so it is reported here instead of silently matching nothing.
                if (Pattern.empty() || Pattern[0] == '/' || Pattern.find("..") != std::string::npos) {
                    Problem = Where + ": `" + Pattern + "` is no path from the tree's root";
                    return false;
                }
            }
            if (!IsNone(Row[2]))
                for (const std::string& Name : Split(Row[2], ',')) {
                    // A comma at the end gives an empty name, which fails the later check, as no
                    // group can have an empty name.
                    Rule.Groups.push_back(Trimmed(Name));
                    GroupUses.emplace_back(Number, Rule.Groups.back());
                }
            Table.Rules.push_back(std::move(Rule));
        } else if (Current == GroupsTable) {
            if (Row.size() != 2 || Row[0].empty()) {
                Problem = Where + ": a row of the groups is not a name and its headers";
                return false;
            }
            std::vector<std::string> Headers;
            for (const std::string& Header : Quoted(Row[1])) {
                if (Header.size() < 3 || Header.front() != '<' || Header.back() != '>') {
                    Problem = Where + ": `" + Header + "` is no header in angle brackets";
                    return false;
                }
                Headers.push_back(Header.substr(1, Header.size() - 2));
            }
            if (Headers.empty()) {
                Problem = Where + ": the group " + Row[0] + " names no headers";
                return false;
            }
            Table.Groups[Row[0]] = Headers;
        }
    }
    if (!SawSection) {
        Problem = "no section \"" + SectionHeading + "\"";
        return false;
    }
    // The heading alone is not enough; at least one row must follow it.
    if (!SawRules || Table.Rules.empty()) {
        Problem = "the section has no table whose first column is \"Code in\"";
        return false;
    }
    if (!SawGroups) {
        Problem = "the section has no table whose first column is \"Group\"";
        return false;
    }
    for (const auto& [Number, Name] : GroupUses)
        if (!Table.Groups.count(Name)) {
            Problem = "line " + std::to_string(Number) + ": the group \"" + Name + "\" is not in the table of groups";
            return false;
        }
    return true;
}

bool PathMatches(const std::string& Pattern, const std::string& Path) {
    if (Pattern.empty()) return false;
    const bool Folder = Pattern.back() == '/';
    const std::vector<std::string> Wanted = Split(Folder ? Pattern.substr(0, Pattern.size() - 1) : Pattern, '/');
    const std::vector<std::string> Parts = Split(Path, '/');
    if (Folder ? Parts.size() <= Wanted.size() : Parts.size() != Wanted.size()) return false;
    for (std::size_t I = 0; I < Wanted.size(); ++I)
        if (!GlobMatches(Wanted[I].c_str(), Parts[I].c_str(), false)) return false;
    return true;
}

// Reads line by line without preprocessing, so includes under any #if are listed. A macro after
// #include, or a missing closing mark, gives no entry.
std::vector<TInclude> IncludesOf(const std::string& Text) {
    std::vector<TInclude> Result;
    std::istringstream Lines(Text);
    std::string Line;
    for (int Number = 1; std::getline(Lines, Line); ++Number) {
        std::size_t At = Line.find_first_not_of(" \t");
        if (At == std::string::npos || Line[At] != '#') continue;
        At = Line.find_first_not_of(" \t", At + 1);
        if (At == std::string::npos || Line.compare(At, 7, "include") != 0) continue;
        At = Line.find_first_not_of(" \t", At + 7);
        // This also drops "#include_next <x>", where the character after "include" is an
        // underscore.
        if (At == std::string::npos || (Line[At] != '<' && Line[At] != '"')) continue;
        const char Close = Line[At] == '<' ? '>' : '"';
        const std::size_t End = Line.find(Close, At + 1);
        if (End == std::string::npos) continue;
        Result.push_back({Number, Line.substr(At + 1, End - At - 1), Close == '>'});
    }
    return Result;
}

std::vector<TViolation> Check(const TTable& Table, const std::vector<std::string>& Files,
                              const std::function<std::string(const std::string&)>& Read) {
    std::vector<TViolation> Violations;
    const std::set<std::string> Tree(Files.begin(), Files.end());
    for (const std::string& File : Files) {
        TRowOf Row;
        int Best = 0;
        std::string Clash;
        for (const TRule& Rule : Table.Rules)
            for (const std::string& Pattern : Rule.CodeIn) {
                if (!PathMatches(Pattern, File)) continue;
                const int Score = Specificity(Pattern);
                // Only a higher score replaces the row, and it clears a clash among less exact
                // ones. An equal score clashes only if it comes from another row; two patterns of
                // one row may both fit.
                if (Score > Best) {
                    Row = {&Rule, Pattern};
                    Best = Score;
                    Clash.clear();
                } else if (Score == Best && &Rule != Row.Rule) {
                    Clash = "the rows at lines " + std::to_string(Row.Rule->Line) + " (`" + Row.Pattern + "`) and " +
                            std::to_string(Rule.Line) + " (`" + Pattern + "`) are both for it";
                }
            }
        if (!Row.Rule) {
            Violations.push_back({File, 0, "no row of the table says what code in it may include"});
            continue;
        }
        if (!Clash.empty()) {
            Violations.push_back({File, 0, Clash});
            continue;
        }
        const std::string Folder = DirectoryOf(File);
        const std::string RowName = "the row of `" + Row.Pattern + "` (line " + std::to_string(Row.Rule->Line) + ")";
        for (const TInclude& Include : IncludesOf(Read(File))) {
            const std::string Written =
                "#include " + (Include.Angled ? "<" + Include.Name + ">" : "\"" + Include.Name + "\"");
            std::vector<std::string> Found;
            // A quoted name is first looked up from the including file's own folder. If it is
            // there, files elsewhere with the same ending are not considered.
            if (!Include.Angled)
                if (const std::string Relative = Joined(Folder, Include.Name); Tree.count(Relative))
                    Found.push_back(Relative);
            if (Found.empty()) {
                // The include folders are not known here, so each file whose path ends in the
                // whole name counts: "units/Forms.hpp" finds "lib/units/Forms.hpp". The slash put
                // before the name keeps "Forms.hpp" from finding "MyForms.hpp", and the size test
                // keeps the subtraction from wrapping.
                const std::string Name = Joined(std::string(), WithoutLeadingUps(Include.Name));
                for (const std::string& Candidate : Files)
                    if (!Name.empty() && (Candidate == Name || (Candidate.size() > Name.size() &&
                                                                Candidate.compare(Candidate.size() - Name.size() - 1,
                                                                                  std::string::npos, "/" + Name) == 0)))
                        Found.push_back(Candidate);
            }
            if (Found.empty()) {
                // A header in several groups needs all of them allowed. The first group that is
                // not allowed, in order of name, is reported, and the break leaves it at one
                // report for the include.
                for (const auto& [Group, Headers] : Table.Groups) {
                    const bool InGroup = std::any_of(Headers.begin(), Headers.end(), [&](const std::string& Header) {
                        return GlobMatches(Header.c_str(), Include.Name.c_str(), true);
                    });
                    if (!InGroup ||
                        std::find(Row.Rule->Groups.begin(), Row.Rule->Groups.end(), Group) != Row.Rule->Groups.end())
                        continue;
                    Violations.push_back({File, Include.Line,
                                          Written + " is of the group " + Group + ", which " + RowName +
                                              " does not allow" +
                                              (Row.Rule->Groups.empty() ? "" : " (" + Joined(Row.Rule->Groups) + ")")});
                    break;
                }
                continue;
            }
            for (const std::string& Target : Found) {
                // The folder must be the same one; a subfolder needs a pattern in the row.
                if (DirectoryOf(Target) == Folder) continue;
                if (std::any_of(Row.Rule->MayInclude.begin(), Row.Rule->MayInclude.end(),
                                [&](const std::string& Pattern) { return PathMatches(Pattern, Target); }))
                    continue;
                Violations.push_back(
                    {File, Include.Line, Written + " is " + Target + ", which " + RowName + " does not allow"});
            }
        }
    }
    return Violations;
}

std::vector<std::string> SourceFiles(const std::string& Root, const std::string& Skip) {
    namespace fs = std::filesystem;
    static const std::set<std::string> Sources = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx"};
    std::vector<std::string> Result;
    std::error_code Error, Asked;
    const fs::path Top(Root);
    // An error ends the walk without a throw: a Root that cannot be opened gives an empty list,
    // and a later failure gives what was found before it.
    fs::recursive_directory_iterator It(Top, fs::directory_options::skip_permission_denied, Error), End;
    for (; !Error && It != End; It.increment(Error)) {
        const fs::path& Path = It->path();
        if (It->is_directory(Asked)) {
            const bool Hidden = Path.filename().string().rfind('.', 0) == 0;
            // Asks the file system whether both paths are the same folder, so Skip may be spelled
            // differently from the path met in the walk.
            if (Hidden || fs::exists(Path / "CMakeCache.txt", Asked) ||
                (!Skip.empty() && fs::equivalent(Path, Skip, Asked)))
                It.disable_recursion_pending();
            continue;
        }
        if (It->is_regular_file(Asked) && Sources.count(Path.extension().string()))
            Result.push_back(Path.lexically_relative(Top).generic_string());
    }
    // The order in which a folder's entries come is unspecified; sorting makes the reports come
    // out the same from run to run.
    std::sort(Result.begin(), Result.end());
    return Result;
}

}  // namespace Layers
