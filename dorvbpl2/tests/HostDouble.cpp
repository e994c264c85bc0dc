// A package that stands in for the host's two exports, for a test host that
// has none of its own: it keeps the value it is given.
#include <vcl.h>

namespace {
int Value = 0;
int Test_Get() { return Value; }
void Test_Set(int NewValue) { Value = NewValue; }
const PackageInfoTable UnitTable = {0, nullptr};
void InitializePackage() { PackageLoad(&UnitTable); }
void FinalizePackage() { PackageUnload(&UnitTable); }
}  // namespace

int WINAPI DllEntryPoint(HINSTANCE, DWORD, LPVOID) { return 1; }

PACKAGE_EXPORT("Initialize", InitializePackage);
PACKAGE_EXPORT("Finalize", FinalizePackage);
PACKAGE_EXPORT("@Test_Get$qqrv", Test_Get);
PACKAGE_EXPORT("@Test_Set$qqri", Test_Set);
