// BenchPkg.bpl: a package built like Dorvbpl2.bpl (the same required packages,
// resources of the same kinds and a unit table of the same 30 rows) whose
// procedure shows no window, so that the run-time path can be timed in a loop.
#include <vcl.h>

#include <iterator>

#include "Fbpl1.h"

PACKAGE_SYSTEM_UNITS
COUNTER_ONLY_UNIT(BenchPkg)
COUNTER_ONLY_UNIT(Benchrun)

namespace {

const PackageUnitEntry UnitRows[] = {
    PACKAGE_SYSTEM_ROWS,
    UNIT_ENTRIES(Fbpl1),
    UNIT_ENTRIES(BenchPkg),
    UNIT_ENTRIES(Benchrun),
};
static_assert(std::size(UnitRows) == 30);

int Calls = 0;

}  // namespace

int WINAPI DllEntryPoint(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) { return 1; }

// Reaches into the first package, as Dorvbpl2's procedures do, and leaves a
// trace that the optimizer cannot drop. A dynamic symbol too, of the same
// length as its decorated name, for the loader's own dlsym.
extern "C" PACKAGE void BenchRun() __asm__("_BenchRun_qqrv");
void BenchRun() { Calls += PublicString_Dorv.Length() + 1; }

PACKAGE_UNIT_TABLE(UnitRows);
PACKAGE_EXPORT("@@BenchPkg@Initialize", BenchPkg::Initialize);
PACKAGE_EXPORT("@@BenchPkg@Finalize", BenchPkg::Finalize);
PACKAGE_EXPORT("@BenchRun$qqrv", BenchRun);
PACKAGE_EXPORT("@BenchRun2$qqrv", BenchRun);
PACKAGE_EXPORT("@@Benchrun@Initialize", Benchrun::Initialize);
PACKAGE_EXPORT("@@Benchrun@Finalize", Benchrun::Finalize);
