// Tests that run inside a real program: a library of tests, preloaded into the
// program (LD_PRELOAD), runs its GoogleTest tests once the program's main form
// is shown and its event loop is running, then closes the main form as the
// user would, and lets the program end on its own. The program itself is not
// changed for it.
#pragma once

#include <functional>

namespace Vcl::Testing {

// Call from a static initializer of the preloaded library. AtExit runs when
// the process ends, after the program's own finalization, and says whether
// what it finds is right (it prints why not). When a test or AtExit fails,
// the process exits with 3 there instead of the program's own exit code.
void RunTestsInsideTheProgram(std::function<bool()> AtExit = {});

}  // namespace Vcl::Testing
