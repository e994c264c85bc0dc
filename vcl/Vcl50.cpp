// The run-time package's own units, and its own entry in the module list.
#include "Vcl50.hpp"

#include "Sysinit.hpp"
#include "startup/ModuleImage.hpp"

// Units whose entries only count: the class library keeps nothing of theirs
// that needs setting up. Forms, which creates the application object, has its
// entries in Forms.cpp.
#define VCL_COUNTER_UNIT(Unit)                                  \
    namespace Unit {                                            \
    static System::TUnitCounter UnitCounter;                    \
    void Initialize() { UnitCounter.Initialize(); }             \
    void Finalize() { UnitCounter.Finalize(); }                 \
    }                                                           \
    PACKAGE_EXPORT("@@" #Unit "@Initialize", Unit::Initialize); \
    PACKAGE_EXPORT("@@" #Unit "@Finalize", Unit::Finalize);

VCL_COUNTER_UNIT(System)
VCL_COUNTER_UNIT(Sysconst)
VCL_COUNTER_UNIT(Sysutils)
VCL_COUNTER_UNIT(Activex)
VCL_COUNTER_UNIT(Math)
VCL_COUNTER_UNIT(Flatsb)
VCL_COUNTER_UNIT(Multimon)
VCL_COUNTER_UNIT(Consts)
VCL_COUNTER_UNIT(Typinfo)
VCL_COUNTER_UNIT(Classes)
VCL_COUNTER_UNIT(Graphics)
VCL_COUNTER_UNIT(Contnrs)
VCL_COUNTER_UNIT(Clipbrd)
VCL_COUNTER_UNIT(Imglist)
VCL_COUNTER_UNIT(Actnlist)
VCL_COUNTER_UNIT(Menus)
VCL_COUNTER_UNIT(Controls)
VCL_COUNTER_UNIT(Stdctrls)
VCL_COUNTER_UNIT(Stdactns)
VCL_COUNTER_UNIT(Printers)
PACKAGE_EXPORT("@@Forms@Initialize", Forms::Initialize);
PACKAGE_EXPORT("@@Forms@Finalize", Forms::Finalize);

Windows::HINSTANCE HInstance = 0;

namespace {

System::TLibModule ThisModule{};

// The run-time package is a module of the process like any other, and the
// first to enter the list: every other module depends on it.
__attribute__((constructor)) void EnterModuleList() {
    ThisModule = DescribeThisModule(nullptr);
    System::RegisterModule(&ThisModule);
    HInstance = ThisModule.Instance;
}

__attribute__((destructor)) void LeaveModuleList() {
    System::UnregisterModule(&ThisModule);
    HInstance = 0;
}

}  // namespace
