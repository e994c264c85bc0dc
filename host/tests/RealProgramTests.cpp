// The real Dorvexe as a process of its own on Qt's offscreen platform, with
// the tests of DorvexeDriver.cpp running inside it.
#include <gtest/gtest.h>

#include "TestSupport.hpp"

namespace {

using Vcl::Testing::ProgramDirectory;
using Vcl::Testing::RunProgramFile;

// Takes the variables to set for the child process and returns them, unchanged in an ordinary
// build. A sanitized build adds ASAN_OPTIONS, with the options already in the environment kept
// behind the added one; an unset variable counts as an empty text, because a std::string cannot be
// made from a null pointer.
std::vector<std::string> Environment(std::vector<std::string> Extra) {
#ifdef DORV_SANITIZED
    // The driver is preloaded ahead of the sanitizer's run-time library.
    Extra.push_back("ASAN_OPTIONS=verify_asan_link_order=0:" +
                    std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : ""));
#endif
    return Extra;
}

TEST(RealProgram, PassesItsTestsAndEndsWithExitCodeZero) {
    Vcl::Testing::TTempDirectory Elsewhere;  // the current directory is not the program's
    const auto Run = RunProgramFile(
        ProgramDirectory() + "Dorvexe", {},
        Environment({"QT_QPA_PLATFORM=offscreen", "LD_PRELOAD=" + ProgramDirectory() + "DorvexeDriver.so"}), 120000,
        Elsewhere.Path());
    EXPECT_FALSE(Run.TimedOut);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Output << Run.Errors;
    // The number is that of the tests in DorvexeDriver.cpp and changes with them. It also shows
    // that the driver was really preloaded: without it the program would run no tests.
    EXPECT_NE(Run.Output.find("[  PASSED  ] 7 tests."), std::string::npos) << Run.Output;
    EXPECT_NE(Run.Output.find("program-driver: shared text released at exit"), std::string::npos) << Run.Output;
    EXPECT_NE(Run.Output.find("program-driver: passed"), std::string::npos) << Run.Output;
}

TEST(RealProgram, ShowsAFailureToBuildItsMainWindowOnceAndEndsWithExitCodeZero) {
    const auto Run = RunProgramFile(
        ProgramDirectory() + "DorvexeBrokenMain", {},
        Environment({"QT_QPA_PLATFORM=offscreen", "LD_PRELOAD=" + ProgramDirectory() + "BrokenMainDriver.so"}), 120000);
    EXPECT_FALSE(Run.TimedOut);
    // A main window that cannot be built is reported in a message box, not by the exit code.
    EXPECT_EQ(Run.ExitCode, 0) << Run.Output << Run.Errors;
    EXPECT_NE(Run.Output.find("program-driver: message box: "), std::string::npos) << Run.Output;
    EXPECT_NE(Run.Output.find("NoSuchHandler"), std::string::npos) << Run.Output;
    // The program's finalization is reached even though its main window was never built.
    EXPECT_NE(Run.Output.find("program-driver: shared text released at exit"), std::string::npos) << Run.Output;
    EXPECT_NE(Run.Output.find("program-driver: passed"), std::string::npos) << Run.Output;
}

TEST(RealProgram, WithoutADisplaySaysSoAndEndsWithExitCodeOne) {
    // Goes through env because the variables must be absent, not merely empty, for this message.
    // No driver is preloaded here.
    const auto Run = RunProgramFile("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                                     ProgramDirectory() + "Dorvexe"});
    EXPECT_EQ(Run.ExitCode, 1);
    // Compares the whole error output, so a further line fails the test.
    EXPECT_EQ(Run.Errors, "Dorvexe: No display to show windows on: DISPLAY is not set\n");
}

}  // namespace
