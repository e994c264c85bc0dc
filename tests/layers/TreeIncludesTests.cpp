// Every #include of this tree against the table "What may include what" of
// docs/architecture.md: the map that a reader sees is the rule that holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IncludeRules.hpp"

namespace {

std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

TEST(TreeIncludes, FollowTheTableOfTheArchitecture) {
    const std::string Root = SOURCE_DIRECTORY;
    Layers::TTable Table;
    std::string Problem;
    ASSERT_TRUE(Layers::ReadTable(ReadFile(Root + "/docs/architecture.md"), Table, Problem))
        << "docs/architecture.md: " << Problem;
    const std::vector<std::string> Files = Layers::SourceFiles(Root, BINARY_DIRECTORY);
    // The walk found the tree: a unit's header and a platform interface are among its files.
    for (const char* Known : {"vcl/include/System.hpp", "vcl/platform/Widgets.hpp"})
        ASSERT_TRUE(std::binary_search(Files.begin(), Files.end(), Known)) << Known << " was not found under " << Root;
    for (const Layers::TViolation& V :
         Layers::Check(Table, Files, [&Root](const std::string& File) { return ReadFile(Root + "/" + File); }))
        ADD_FAILURE() << V.File << ":" << V.Line << ": " << V.What
                      << " (the rows: docs/architecture.md, \"What may include what\")";
}

}  // namespace
