// A program of the class library started where no display is set: X11's and
// Wayland's programs need one named in their environment, which a Windows
// desktop does not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "TestSupport.hpp"

namespace {

TEST(Startup, WithoutADisplayTheProgramSaysSoAndStops) {
    const std::string Command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                Vcl::Testing::ProgramDirectory() + "forms_window_tests --gtest_list_tests 2>&1";
    FILE* Pipe = popen(Command.c_str(), "r");
    ASSERT_NE(Pipe, nullptr);
    std::string Output;
    char Buffer[256];
    while (std::fgets(Buffer, sizeof Buffer, Pipe)) Output += Buffer;
    const int Status = pclose(Pipe);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 1);
    EXPECT_EQ(Output, "forms_window_tests: No display to show windows on: DISPLAY is not set\n");
}

}  // namespace
