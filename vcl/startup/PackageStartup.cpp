// The start-up and clean-up code of a package: it enters the package into the
// module list when the loader maps it and removes it when the loader unmaps it.
#include "Sysinit.hpp"
#include "ModuleImage.hpp"

Windows::HINSTANCE HInstance = 0;

namespace {

System::TLibModule ThisModule{};

__attribute__((constructor)) void StartPackage() {
    ThisModule = DescribeThisModule(nullptr);
    Sysinit::AttachPackage(&ThisModule, &HInstance, &DllEntryPoint);
}

__attribute__((destructor)) void StopPackage() { Sysinit::DetachPackage(&ThisModule, &HInstance, &DllEntryPoint); }

}  // namespace
