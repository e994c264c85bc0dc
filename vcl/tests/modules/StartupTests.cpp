// The start-up and exit of a program, seen from outside its process.
#include <gtest/gtest.h>

#include "TestSupport.hpp"

namespace {

using Vcl::Testing::ProgramDirectory;
using Vcl::Testing::RunProgramFile;

TEST(ProgramStartup, RunsUnitsThenTheEntryThenFinalizesInReverseAfterUnregistering) {
    const auto Run = RunProgramFile(ProgramDirectory() + "StartupTrace");
    EXPECT_EQ(Run.ExitCode, 7);  // the entry's result
    // The entry runs between the units' initializations and finalizations. The suffix on the last
    // two lines records that the units are finalized only after the unregistering.
    EXPECT_EQ(Run.Output,
              "init First\n"
              "init Second\n"
              "WinMain\n"
              "fini Second (unregistered)\n"
              "fini First (unregistered)\n");
    EXPECT_EQ(Run.Errors, "");
}

TEST(ProgramStartup, AFailingUnitUndoesTheUnitsBeforeItAndEndsTheProgram) {
    const auto Run = RunProgramFile(ProgramDirectory() + "StartupFails");
    EXPECT_EQ(Run.ExitCode, 1);
    // Second writes its line before it fails, so it shows up as begun but gets no finalization.
    // Only First, which had completed, is undone, and the entry is not reached.
    EXPECT_EQ(Run.Output,
              "init First\n"
              "init Second\n"
              "fini First\n");
    EXPECT_EQ(Run.Errors, "StartupFails: Second cannot start\n");
}

TEST(ProgramStartup, RefusesToStartWhenAClassOfItsModulesCannotBeRegistered) {
    const auto Run = RunProgramFile(ProgramDirectory() + "StartupClassTwice");
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Output, "");  // no unit ran
    // The message shows both spellings, tbutton and TButton: class names that differ only in case
    // count as the same class.
    EXPECT_EQ(Run.Errors,
              "StartupClassTwice: its modules cannot register their classes: the class tbutton is registered already, "
              "as TButton by Vcl50.bpl\n");
}

}  // namespace
