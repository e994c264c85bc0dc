// The start-up code of a program: its main function hands the program to the
// run-time package, which registers it, runs its units and calls WinMain.
#include "Sysinit.hpp"
#include "ModuleImage.hpp"

Windows::HINSTANCE HInstance = 0;

namespace {
System::TLibModule ThisModule{};
}

int main(int ArgC, char** ArgV) {
    ThisModule = DescribeThisModule(&Sysinit::ProgramUnits);
    return Sysinit::RunProgram(&ThisModule, &HInstance, &WinMain, ArgC, ArgV);
}
