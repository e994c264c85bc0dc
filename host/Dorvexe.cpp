// Dorvexe, the host program: its units and its entry.
#include <vcl.h>

#include <iterator>

#include "Fbpl1.h"
#include "Fmain.h"
#include "Leupfun.h"

namespace {
// The class library's units first, then Fbpl1 through the import from the
// first package, then the program's own: the shared text has its first value
// before the main window exists.
const PackageUnitEntry UnitRows[] = {
    CLASS_LIBRARY_UNITS,
    UNIT_ENTRIES(Fbpl1),
    UNIT_ENTRIES(Leupfun),
    UNIT_ENTRIES(Fmain),
};
}  // namespace

extern const PackageInfoTable Sysinit::ProgramUnits = {static_cast<int>(std::size(UnitRows)), UnitRows};

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        Application->Initialize();
        Application->CreateForm(&F_Main);
        Application->Run();
    } catch (Exception& E) {
        Application->ShowException(&E);
    }
    return 0;
}
