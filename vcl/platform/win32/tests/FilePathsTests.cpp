// How Windows writes file names: roots of each kind and both separators.
#include <gtest/gtest.h>

#include <string>

#include "platform/FilePaths.hpp"

namespace {

struct TRootRow {
    const char* Path;
    std::size_t Root;
};

TEST(FilePaths, TheRootOfEachKindOfName) {
    const TRootRow Rows[] = {
        {"", 0},
        {"Dorvbpl2.bpl", 0},
        {"sub\\Dorvbpl2.bpl", 0},
        {"C:\\Program Files\\Dorv\\Dorvbpl2.bpl", 3},
        {"c:/dorv/Dorvbpl2.bpl", 3},
        {"C:Dorvbpl2.bpl", 2},  // relative to the drive's current directory
        {"C:", 2},
        {"\\Dorvbpl2.bpl", 1},
        {"/Dorvbpl2.bpl", 1},
        {"\\\\server\\share\\Dorvbpl2.bpl", 15},
        {"\\\\server\\share", 14},
        {"//server/share/x", 15},
        {"1:\\x", 0},  // no drive letter
    };
    for (const TRootRow& Row : Rows) EXPECT_EQ(Vcl::Platform::RootLength(Row.Path), Row.Root) << Row.Path;
}

TEST(FilePaths, BothSlashesSeparateDirectories) {
    EXPECT_TRUE(Vcl::Platform::IsDirectorySeparator('\\'));
    EXPECT_TRUE(Vcl::Platform::IsDirectorySeparator('/'));
    EXPECT_FALSE(Vcl::Platform::IsDirectorySeparator(':'));
    EXPECT_FALSE(Vcl::Platform::IsDirectorySeparator('.'));
}

}  // namespace
