// The rules of what may include what, as the section "What may include what"
// of docs/architecture.md states them in two tables, and the check of a
// tree's #include lines against them.
//
// The first table has a row per kind of code: the files it is for ("Code in"),
// the files of the tree they may include, and the groups of outside headers
// they may include. The second names those groups and their headers. In the
// first two columns every text in backquotes is a pattern of paths from the
// tree's root: one ending in '/' stands for everything under that folder, and
// '*' for any part of one name; in header patterns '*' stands for anything.
// A file follows the row whose pattern names it most closely (the most
// names); besides what its row allows, it may include the headers of its own
// folder and every outside header that no group names.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Layers {

struct TRule {
    std::vector<std::string> CodeIn;      // patterns of the files the row is for
    std::vector<std::string> MayInclude;  // patterns of the tree's files they may include
    std::vector<std::string> Groups;      // the groups of outside headers they may include
    int Line = 0;                         // of the row, in the document
};

struct TTable {
    std::vector<TRule> Rules;
    std::map<std::string, std::vector<std::string>> Groups;  // a group's name, its header patterns ("<sys/*>")
};

// Reads the two tables of the section. False when the section or a table is
// missing, or a row is malformed or names a group that the second table lacks,
// with Problem saying which and where.
bool ReadTable(const std::string& Document, TTable& Table, std::string& Problem);

// Whether a path from the tree's root matches a pattern of paths.
bool PathMatches(const std::string& Pattern, const std::string& Path);

struct TInclude {
    int Line = 0;
    std::string Name;  // as written between the quotes or the angle brackets
    bool Angled = false;
};

// The #include lines of a source text.
std::vector<TInclude> IncludesOf(const std::string& Text);

struct TViolation {
    std::string File;  // from the tree's root
    int Line = 0;      // 0: the file as a whole
    std::string What;
};

// Every include of the tree's files that the table does not allow, and every
// file that no row is for. Files are paths from the tree's root; Read gives
// the text of one.
std::vector<TViolation> Check(const TTable& Table, const std::vector<std::string>& Files,
                              const std::function<std::string(const std::string&)>& Read);

// The C and C++ sources under Root, as paths from it, in their order: hidden
// folders, build trees (a folder with a CMakeCache.txt) and Skip left out.
std::vector<std::string> SourceFiles(const std::string& Root, const std::string& Skip = std::string());

}  // namespace Layers
