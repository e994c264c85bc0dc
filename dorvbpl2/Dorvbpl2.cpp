// Dorvbpl2, the second package: its main unit, with the library entry point and
// the package's unit table. Nobody links against it: the host loads it by name.
#include <vcl.h>

#include <iterator>

#include "Fbpl1.h"
#include "Fbpl2.h"

// The units that this package contains and whose entries only count.
PACKAGE_SYSTEM_UNITS
COUNTER_ONLY_UNIT(Dorvbpl2)

namespace {

// Fbpl1's entries come from the first package, bound at load time; since the
// host initialized Fbpl1 first, they only count here.
const PackageUnitEntry UnitRows[] = {
    PACKAGE_SYSTEM_ROWS,
    UNIT_ENTRIES(Fbpl1),
    UNIT_ENTRIES(Dorvbpl2),
    UNIT_ENTRIES(Fbpl2),
};
static_assert(std::size(UnitRows) == 30);

}  // namespace

int WINAPI DllEntryPoint(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) { return 1; }

PACKAGE_UNIT_TABLE(UnitRows);
PACKAGE_EXPORT("@@Dorvbpl2@Initialize", Dorvbpl2::Initialize);
PACKAGE_EXPORT("@@Dorvbpl2@Finalize", Dorvbpl2::Finalize);
