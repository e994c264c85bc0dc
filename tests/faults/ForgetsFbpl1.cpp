// A package that requires the first package and reads its shared text, but
// whose hand-written unit table runs none of the first package's units: in a
// host that did not run Fbpl1 itself, the text it reads was never set. The
// build refuses such a package, and bplinfo names the fault.
#include <vcl.h>

#include "Fbpl1.h"

PACKAGE_SYSTEM_UNITS
COUNTER_ONLY_UNIT(Forgets)

namespace {
const PackageUnitEntry UnitRows[] = {PACKAGE_SYSTEM_ROWS, UNIT_ENTRIES(Forgets)};

AnsiString SharedText() { return PublicString_Dorv; }
}  // namespace

int WINAPI DllEntryPoint(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) { return 1; }

PACKAGE_UNIT_TABLE(UnitRows);
UNIT_EXPORTS(Forgets);
PACKAGE_EXPORT("@SharedText$qqrv", SharedText);
