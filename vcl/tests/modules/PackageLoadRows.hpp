// The refusals of LoadPackage whose cause or words are the module format's
// own. Each format's rows lie in a file of their own, which the build picks
// for the system it builds for; the table that runs them is one.
#pragma once

#include <string>
#include <vector>

namespace PackageLoadRows {

struct TRefusal {
    std::string Name;                 // as given to LoadPackage
    std::vector<std::string> Pieces;  // each in the message
    std::string File;                 // whose image must not stay mapped; empty for none
};

// What the reader of module files says of a file that is no module at all:
// a text, or an empty file.
extern const char* const NotAModule;

// The format's own refusals: files that the rows may write into Dir (a
// temporary directory, with a trailing separator), and the fixtures built in
// Bin, the program's directory.
std::vector<TRefusal> FormatRefusals(const std::string& Dir, const std::string& Bin);

}  // namespace PackageLoadRows
