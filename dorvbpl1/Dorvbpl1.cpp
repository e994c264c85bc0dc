// Dorvbpl1, the first package: its main unit, with the library entry point and
// the package's unit table.
#include <vcl.h>

#include <iterator>

#include "Etrfbpl1.h"
#include "Fbpl1.h"

// The units that this package contains and whose entries only count.
PACKAGE_SYSTEM_UNITS
COUNTER_ONLY_UNIT(Dorvbpl1)

namespace {

const PackageUnitEntry UnitRows[] = {
    PACKAGE_SYSTEM_ROWS,
    UNIT_ENTRIES(Dorvbpl1),
    UNIT_ENTRIES(Fbpl1),
    UNIT_ENTRIES(Etrfbpl1),
};
static_assert(std::size(UnitRows) == 30);

}  // namespace

int WINAPI DllEntryPoint(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) { return 1; }

PACKAGE_UNIT_TABLE(UnitRows);
PACKAGE_EXPORT("@@Dorvbpl1@Initialize", Dorvbpl1::Initialize);
PACKAGE_EXPORT("@@Dorvbpl1@Finalize", Dorvbpl1::Finalize);
