// A package in the old form that requires the first package and reads its
// shared text, but whose own unit table runs none of its units: the build
// refuses it.
#include <vcl.h>

#include "Fbpl1.h"

PACKAGE_SYSTEM_UNITS
COUNTER_ONLY_UNIT(Hello)

namespace {
const PackageUnitEntry UnitRows[] = {PACKAGE_SYSTEM_ROWS, UNIT_ENTRIES(Hello)};
AnsiString SharedText() { return PublicString_Dorv; }
}  // namespace

int WINAPI DllEntryPoint(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) { return 1; }

PACKAGE_UNIT_TABLE(UnitRows);
PACKAGE_EXPORT("@SharedText$qqrv", SharedText);
