// The entry of the host's window tests: a program with the host's own unit
// table, so that Fbpl1 is initialized through the import before any test, as
// it is before the host's main window exists.
#include <gtest/gtest.h>
#include <vcl.h>

#include <iterator>
#include <string>
#include <vector>

#include "Fbpl1.h"
#include "Fmain.h"
#include "HostTestMain.h"
#include "Leupfun.h"

namespace {
const PackageUnitEntry UnitRows[] = {CLASS_LIBRARY_UNITS, UNIT_ENTRIES(Fbpl1), UNIT_ENTRIES(Leupfun), UNIT_ENTRIES(Fmain)};
}

extern const PackageInfoTable Sysinit::ProgramUnits = {static_cast<int>(std::size(UnitRows)), UnitRows};

AnsiString TextBeforeTheEntry;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    TextBeforeTheEntry = PublicString_Dorv;
    std::vector<std::string> Arguments;
    for (int I = 0; I <= ParamCount(); ++I) Arguments.emplace_back(ParamStr(I).c_str());
    std::vector<char*> ArgV;
    for (std::string& A : Arguments) ArgV.push_back(A.data());
    int ArgC = static_cast<int>(ArgV.size());
    testing::InitGoogleTest(&ArgC, ArgV.data());
    Application->Initialize();
    Application->CreateForm(&F_Main);
    // Shown, as Run shows it: a user presses only what is on the screen.
    F_Main->Show();
    return RUN_ALL_TESTS();
}
