// The entry of the host's window tests: a program with the host's own unit
// table, so that Fbpl1 is initialized through the import before any test, as
// it is before the host's main window exists.
#include <vcl.h>

#include <iterator>

#include "Fbpl1.h"
#include "Fmain.h"
#include "HostTestMain.h"
#include "Leupfun.h"
#include "TestSupport.hpp"

// The host's units, whose entries only count: the program's unit table library has them.
DECLARE_UNIT(Leupfun)
DECLARE_UNIT(Fmain)

namespace {
const PackageUnitEntry UnitRows[] = {CLASS_LIBRARY_UNITS, UNIT_ENTRIES(Fbpl1), UNIT_ENTRIES(Leupfun),
                                     UNIT_ENTRIES(Fmain)};
}

extern const PackageInfoTable Sysinit::ProgramUnits = {static_cast<int>(std::size(UnitRows)), UnitRows};

AnsiString TextBeforeTheEntry;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    TextBeforeTheEntry = PublicString_Dorv;
    Application->Initialize();
    Application->CreateForm(&F_Main);
    // Shown, as Run shows it: a user presses only what is on the screen.
    F_Main->Show();
    return Vcl::Testing::RunGoogleTests();
}
