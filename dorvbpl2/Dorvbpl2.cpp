// Dorvbpl2, the second package: its main unit, with the library entry point and
// the package's unit table. Nobody links against it: the host loads it by name.
#include <vcl.h>

#include <iterator>

#include "Fbpl1.h"
#include "Fbpl2.h"

// The units that this package contains and whose entries only count.
COUNTER_ONLY_UNIT(Sysinit)
COUNTER_ONLY_UNIT(Windows)
COUNTER_ONLY_UNIT(messages)
COUNTER_ONLY_UNIT(Commctrl)
COUNTER_ONLY_UNIT(Imm)
COUNTER_ONLY_UNIT(Winspool)
COUNTER_ONLY_UNIT(Dorvbpl2)

namespace {

// Fbpl1's entries come from the first package, bound at load time; since the
// host initialized Fbpl1 first, they only count here.
const PackageUnitEntry UnitRows[] = {
    UNIT_ENTRIES(Sysinit),  UNIT_ENTRIES(System),   UNIT_ENTRIES(Windows),  UNIT_ENTRIES(Sysconst),
    UNIT_ENTRIES(Sysutils), UNIT_ENTRIES(messages), UNIT_ENTRIES(Activex),  UNIT_ENTRIES(Math),
    UNIT_ENTRIES(Commctrl), UNIT_ENTRIES(Imm),      UNIT_ENTRIES(Winspool), UNIT_ENTRIES(Flatsb),
    UNIT_ENTRIES(Multimon), UNIT_ENTRIES(Consts),   UNIT_ENTRIES(Typinfo),  UNIT_ENTRIES(Classes),
    UNIT_ENTRIES(Graphics), UNIT_ENTRIES(Contnrs),  UNIT_ENTRIES(Clipbrd),  UNIT_ENTRIES(Imglist),
    UNIT_ENTRIES(Actnlist), UNIT_ENTRIES(Menus),    UNIT_ENTRIES(Controls), UNIT_ENTRIES(Stdctrls),
    UNIT_ENTRIES(Stdactns), UNIT_ENTRIES(Forms),    UNIT_ENTRIES(Printers), UNIT_ENTRIES(Fbpl1),
    UNIT_ENTRIES(Dorvbpl2), UNIT_ENTRIES(Fbpl2),
};
static_assert(std::size(UnitRows) == 30);

const PackageInfoTable UnitTable = {static_cast<int>(std::size(UnitRows)), UnitRows};

void InitializePackage() { PackageLoad(&UnitTable); }
void FinalizePackage() { PackageUnload(&UnitTable); }

}  // namespace

int WINAPI DllEntryPoint(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) { return 1; }

PACKAGE_EXPORT("Initialize", InitializePackage);
PACKAGE_EXPORT("Finalize", FinalizePackage);
PACKAGE_EXPORT("@@Dorvbpl2@Initialize", Dorvbpl2::Initialize);
PACKAGE_EXPORT("@@Dorvbpl2@Finalize", Dorvbpl2::Finalize);
