#include "ProgramDriver.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Forms.hpp"
#include "FormsAutomation.hpp"
#include "platform/EventTimers.hpp"

namespace Vcl::Testing {

namespace {

// Allocated and not freed, so the check can still be called while static objects are being
// destroyed.
std::function<bool()>* ExitCheck = nullptr;
int Result = -1;  // RUN_ALL_TESTS's, -1 while the tests have not run
std::vector<std::string>* Messages = new std::vector<std::string>;

void CloseTheMainForm() {
    if (Forms::Application && Forms::Application->MainForm) Forms::UserClose(Forms::Application->MainForm);
}

// Polls until the main form shows, then runs the tests inside the loop.
void StartWhenShown(int TriesLeft) {
    Forms::TCustomForm* Main =
        Forms::Application ? static_cast<Forms::TCustomForm*>(Forms::Application->MainForm) : nullptr;
    if (Main && Main->Showing) {
        int ArgC = 1;
        char Name[] = "program-driver";
        char* ArgV[] = {Name, nullptr};
        testing::InitGoogleTest(&ArgC, ArgV);
        Result = RUN_ALL_TESTS();
        std::fflush(stdout);
        CloseTheMainForm();
        return;
    }
    // 3000 tries, 10 ms apart, give the form about 30 seconds. _exit skips static destructors, so
    // AtExitCheck does not print a second verdict.
    if (TriesLeft == 0) {
        std::printf("program-driver: the main form never showed\n");
        std::fflush(stdout);
        _exit(4);
    }
    Vcl::Platform::CallLater(10, [TriesLeft] { StartWhenShown(TriesLeft - 1); });
}

// Called when the program creates its application object.
void OnApplicationCreated() {
    Vcl::Platform::CallLater(0, [] { StartWhenShown(3000); });
}

// Reads and dismisses every message box, for as long as the program runs.
void DismissMessages() {
    if (Forms::MessageBoxShown()) {
        Messages->push_back(Forms::MessageBoxText().c_str());
        Forms::CloseMessageBox();
    }
    Vcl::Platform::CallLater(10, [] { DismissMessages(); });
}

struct TAtExit {
    ~TAtExit() {
        if (Result < 0) {
            std::printf("program-driver: the tests never ran\n");
            std::fflush(stdout);
            _exit(4);
        }
        // Runs even after failed tests; an empty function leaves Result as it is.
        if (ExitCheck && *ExitCheck && !(*ExitCheck)()) Result = 1;
        std::printf("program-driver: %s\n", Result == 0 ? "passed" : "failed");
        std::fflush(stdout);
        // With Result 0 the destructor returns instead, and the program's own exit code stands.
        if (Result != 0) _exit(3);
    }
} AtExitCheck;

}  // namespace

const std::vector<std::string>& ShownMessages() { return *Messages; }

void DismissMessagesInsideTheProgram(std::function<bool()> AtExit) {
    ExitCheck = new std::function<bool()>(std::move(AtExit));
    // A value below 0 would make ~TAtExit report that the tests never ran.
    Result = 0;  // no tests to run
    Vcl::Platform::WhenApplicationStarts([] { Vcl::Platform::CallLater(0, [] { DismissMessages(); }); });
}

void RunTestsInsideTheProgram(std::function<bool()> AtExit) {
    ExitCheck = new std::function<bool()>(std::move(AtExit));
    Vcl::Platform::WhenApplicationStarts(&OnApplicationCreated);
}

}  // namespace Vcl::Testing
