// The entry of a test program: a program of the class library, with the class
// library's units initialized, whose WinMain runs the tests.
#include <gtest/gtest.h>
#include "Sysinit.hpp"
#include "Vcl50.hpp"

#include <string>
#include <vector>

namespace {
const System::PackageUnitEntry TestProgramRows[] = {CLASS_LIBRARY_UNITS};
}

extern const System::PackageInfoTable Sysinit::ProgramUnits = {
    static_cast<int>(std::size(TestProgramRows)), TestProgramRows};

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::vector<std::string> Arguments;
    for (int I = 0; I <= ParamCount(); ++I) Arguments.emplace_back(ParamStr(I).c_str());
    std::vector<char*> ArgV;
    for (std::string& A : Arguments) ArgV.push_back(A.data());
    int ArgC = static_cast<int>(ArgV.size());
    testing::InitGoogleTest(&ArgC, ArgV.data());
    return RUN_ALL_TESTS();
}
