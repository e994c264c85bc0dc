// A package name that two files answer: a file system that tells names by
// the case of their letters can hold both spellings in one directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Sysutils.hpp"
#include "TestSupport.hpp"
#include "Windows.hpp"

namespace {

using Vcl::Testing::MappedRegions;
using Vcl::Testing::ModuleCount;
using Vcl::Testing::ProgramDirectory;

TEST(LoadPackage, RefusesANameThatTwoFilesAnswer) {
    const std::string Bin = ProgramDirectory();
    Vcl::Testing::CopyFile(Bin + "GoodPkg.bpl", Bin + "Twice.bpl");
    Vcl::Testing::CopyFile(Bin + "GoodPkg.bpl", Bin + "TWICE.bpl");
    const int ModulesBefore = ModuleCount();
    try {
        UnloadPackage(LoadPackage("twice.bpl"));
        ADD_FAILURE() << "twice.bpl loaded";
    } catch (const EPackageError& E) {
        EXPECT_NE(std::string(E.Message.c_str()).find("More than one file in " + Bin + " is called twice.bpl"),
                  std::string::npos)
            << E.Message.c_str();
    }
    EXPECT_EQ(ModuleCount(), ModulesBefore);
    EXPECT_EQ(MappedRegions("Twice.bpl"), 0);
    // An exact match is not ambiguous.
    const HMODULE Package = LoadPackage("Twice.bpl");
    UnloadPackage(Package);
    std::filesystem::remove(Bin + "Twice.bpl");
    std::filesystem::remove(Bin + "TWICE.bpl");
}

}  // namespace
