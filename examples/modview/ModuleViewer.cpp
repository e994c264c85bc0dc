// ModuleViewer.bpl: its main unit, with the library entry point and the unit
// table. Like Dorvbpl2, it requires the first package and exports the two
// procedures that the host's Bt_DynBpl and Bt_DynBpl2 call.
#include <vcl.h>

#include "Fbpl1.h"
#include "Fviewer.h"

PACKAGE_SYSTEM_UNITS
COUNTER_ONLY_UNIT(ModuleViewer)

namespace {

// Fbpl1's entries are the first package's: the host initialized Fbpl1 first,
// so they only count here.
const PackageUnitEntry UnitRows[] = {
    PACKAGE_SYSTEM_ROWS,
    UNIT_ENTRIES(Fbpl1),
    UNIT_ENTRIES(ModuleViewer),
    UNIT_ENTRIES(Fviewer),
};

}  // namespace

int WINAPI DllEntryPoint(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) { return 1; }

PACKAGE_UNIT_TABLE(UnitRows);
PACKAGE_EXPORT("@@ModuleViewer@Initialize", ModuleViewer::Initialize);
PACKAGE_EXPORT("@@ModuleViewer@Finalize", ModuleViewer::Finalize);
