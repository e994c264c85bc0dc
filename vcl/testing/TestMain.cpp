// The entry of a test program: a program of the class library, with the class
// library's units initialized, whose WinMain runs the tests.
#include <iterator>

#include "Sysinit.hpp"
#include "TestSupport.hpp"
#include "Vcl50.hpp"

namespace {
const System::PackageUnitEntry TestProgramRows[] = {CLASS_LIBRARY_UNITS};
}

extern const System::PackageInfoTable Sysinit::ProgramUnits = {static_cast<int>(std::size(TestProgramRows)),
                                                               TestProgramRows};

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return Vcl::Testing::RunGoogleTests(); }
