// The start-up and exit of a program, seen from outside its process.
#include <gtest/gtest.h>

#include "TestSupport.hpp"

namespace {

using Vcl::Testing::ProgramDirectory;
using Vcl::Testing::ProgramFile;
using Vcl::Testing::RunProgramFile;
using Vcl::Testing::WithNewlines;

TEST(ProgramStartup, RunsUnitsThenTheEntryThenFinalizesInReverseAfterUnregistering) {
    const auto Run = RunProgramFile(ProgramDirectory() + ProgramFile("StartupTrace"));
    EXPECT_EQ(Run.ExitCode, 7);  // the entry's result
    EXPECT_EQ(WithNewlines(Run.Output),
              "init First\n"
              "init Second\n"
              "WinMain\n"
              "fini Second (unregistered)\n"
              "fini First (unregistered)\n");
    EXPECT_EQ(WithNewlines(Run.Errors), "");
}

TEST(ProgramStartup, AFailingUnitUndoesTheUnitsBeforeItAndEndsTheProgram) {
    const auto Run = RunProgramFile(ProgramDirectory() + ProgramFile("StartupFails"));
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(WithNewlines(Run.Output),
              "init First\n"
              "init Second\n"
              "fini First\n");
    EXPECT_EQ(WithNewlines(Run.Errors), ProgramFile("StartupFails") + ": Second cannot start\n");
}

TEST(ProgramStartup, RefusesToStartWhenAClassOfItsModulesCannotBeRegistered) {
    const auto Run = RunProgramFile(ProgramDirectory() + ProgramFile("StartupClassTwice"));
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(WithNewlines(Run.Output), "");  // no unit ran
    EXPECT_EQ(WithNewlines(Run.Errors),
              ProgramFile("StartupClassTwice") +
                  ": its modules cannot register their classes: the class tbutton is registered already, as TButton by "
                  "Vcl50.bpl\n");
}

}  // namespace
