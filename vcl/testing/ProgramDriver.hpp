// Tests that run inside a real program: a library of tests, preloaded into the
// program (LD_PRELOAD), runs its GoogleTest tests once the program's main form
// is shown and its event loop is running, then closes the main form as the
// user would, and lets the program end on its own. The program itself is not
// changed for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Vcl::Testing {

// Call from a static initializer of the preloaded library. AtExit runs when
// the process ends, after the program's own finalization, and says whether
// what it finds is right (it prints why not). When a test or AtExit fails,
// the process exits with 3 there instead of the program's own exit code.
void RunTestsInsideTheProgram(std::function<bool()> AtExit = {});

// For a program that is expected to show message boxes and no main form: from
// the moment its application object exists, every message box is read (its
// text goes to ShownMessages) and dismissed as the user would. AtExit decides
// as above.
void DismissMessagesInsideTheProgram(std::function<bool()> AtExit);
// The texts of the message boxes dismissed so far, lines separated by "\r\n".
const std::vector<std::string>& ShownMessages();

}  // namespace Vcl::Testing
