// Driving windows in tests, through the class library's own interface, on
// whatever platform Qt runs (offscreen in the tests).
//
// Pressing a button may open a modal form or a message box whose nested event
// loop does not return until that window is closed. So a test does not drive
// windows from its own code: it writes a script of steps, and the script runs
// them from timers inside whichever event loop is running, nested or not.
//
//   TUiScript Script;
//   Script.WhenModal("ClickForm", [](TCustomForm* Form) { Press(Form, "Bt_Fail"); })
//       .WhenMessageBox([](const AnsiString& Text) { EXPECT_EQ(Text, "Boom"); })
//       .WhenModal("ClickForm", [](TCustomForm* Form) { UserClose(Form); });
//   Script.Run([&] { EXPECT_EQ(Form->ShowModal(), mrCancel); });
//
// Here the first step blocks: the handler of Bt_Fail raises, and the message
// box that shows it runs its own loop. The second step runs inside that loop,
// reads the box's text and dismisses it; the first step returns, and the third
// one closes the form, which ends ShowModal and with it Run's body.
//
// Steps run in order, each once. A step starts as soon as the step before it
// has started (it need not have finished) and its own window is there. Every
// wait is bounded by the script's timeout: past it the test fails with what
// the screen shows, the script closes what it can (message boxes, modal forms,
// the main form) so that the body returns, and drops the remaining steps.
#pragma once

#include <functional>
#include <memory>

#include "Forms.hpp"
#include "FormsAutomation.hpp"

namespace Vcl::Testing {

class TUiScript {
public:
    explicit TUiScript(int TimeoutMs = 10000);
    ~TUiScript();
    TUiScript(const TUiScript&) = delete;
    TUiScript& operator=(const TUiScript&) = delete;

    // When the innermost modal window is the form of this Name.
    TUiScript& WhenModal(const char* FormName, std::function<void(Forms::TCustomForm* Form)> Step);
    // When the form of this Name is showing and no modal window is open.
    TUiScript& WhenShown(const char* FormName, std::function<void(Forms::TCustomForm* Form)> Step);
    // When the innermost modal window is a message box: Step gets its text
    // (lines separated by "\r\n"), then the box is dismissed.
    TUiScript& WhenMessageBox(std::function<void(const System::AnsiString& Text)> Step);
    // As soon as the step before has started.
    TUiScript& Then(std::function<void()> Step);

    // Runs Body (which usually enters an event loop: ShowModal,
    // Application->Run) with the steps going on inside it, then runs the
    // event loop until every step has finished. Returns when Body has
    // returned and every step has finished, or once a failure has been
    // recorded and Body has returned.
    void Run(const std::function<void()>& Body);
    // A step timed out or raised.
    bool Failed() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

// Presses the control of this Name on the form as the user would, failing
// the test when there is none or it cannot be pressed (hidden, disabled or
// covered).
void Press(Forms::TCustomForm* Form, const char* ControlName);
// The caption of the form's control of this Name (a label, a button), or
// "(no NAME)" when the form has none.
System::AnsiString CaptionOf(Forms::TCustomForm* Form, const char* ControlName);
// The form of this Name among Screen's, or null.
Forms::TCustomForm* FindForm(const char* Name);
// Runs the event loop until Condition holds; false when TimeoutMs passed first.
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 5000);

}  // namespace Vcl::Testing
