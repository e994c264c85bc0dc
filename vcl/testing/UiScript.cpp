/*
 * Plays a script of window steps from a timer while the code under test sits in its own, possibly
 * nested, event loops. Tick watches for the window of the next step and posts a call to Execute,
 * which runs the step; Run wraps the body and keeps pumping events until the steps are done. The
 * first failure sets Aborted, and from then on each tick goes to Unwind, which closes windows so
 * that the blocked calls can return. Steps, Next, Running and the two stopwatches are shared by
 * these methods without locks, since the work happens in event-loop callbacks. The free functions
 * below find, press and read controls, and can be used inside a step.
 */
#include "UiScript.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "exceptions/CurrentException.hpp"
#include "platform/EventTimers.hpp"
#include "text/Cp1251.hpp"

namespace Vcl::Testing {

namespace {

// Elapsed time on a monotonic clock.
class TStopwatch {
public:
    TStopwatch() { Restart(); }
    void Restart() { Start = std::chrono::steady_clock::now(); }
    long long Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
    }

private:
    std::chrono::steady_clock::time_point Start;
};

std::string Utf8(const System::AnsiString& Text) {
    return Cp1251ToUtf8(std::string_view(Text.c_str(), static_cast<std::size_t>(Text.Length())));
}

// Both sides are put in upper case, so component names match without regard to case.
bool SameName(const System::AnsiString& A, const char* B) {
    return Sysutils::AnsiUpperCase(A) == Sysutils::AnsiUpperCase(System::AnsiString(B));
}

// What the screen shows, for failure messages.
std::string DescribeScreen() {
    std::string Out = "forms:";
    if (Forms::Screen)
        for (int I = 0; I < Forms::Screen->FormCount; ++I) {
            Forms::TCustomForm* Form = Forms::Screen->Forms[I];
            Out += " " + Utf8(Form->Name) + (Form->Showing ? " (showing)" : " (hidden)");
        }
    if (Forms::TCustomForm* Modal = Forms::ModalForm()) Out += "; innermost modal form: " + Utf8(Modal->Name);
    if (Forms::MessageBoxShown()) Out += "; message box: \"" + Utf8(Forms::MessageBoxText()) + "\"";
    return Out;
}

// Called from catch blocks, where there is a current exception to describe.
std::string CurrentExceptionText() { return DescribeCurrentException().Text; }

}  // namespace

struct TUiScript::TImpl {
    enum TKind { skModal, skShown, skMessageBox, skThen };
    struct TStep {
        TKind Kind;
        std::string FormName;
        std::function<void(Forms::TCustomForm*)> FormStep;
        std::function<void(const System::AnsiString&)> BoxStep;
        std::function<void()> Plain;
        bool Finished = false;
    };

    explicit TImpl(int TimeoutMs) : Timeout(TimeoutMs), Poll(5, [this] { Tick(); }) {}

    std::string Describe(const TStep& Step) const {
        switch (Step.Kind) {
        case skModal: return "the modal form " + Step.FormName;
        case skShown: return "the form " + Step.FormName + " to show";
        case skMessageBox: return "a message box";
        case skThen: return "the step before";
        }
        return "?";
    }

    // The step's form when its window is there; for the other kinds any
    // non-null value.
    Forms::TCustomForm* Ready(const TStep& Step, bool& IsReady) const {
        // IsReady is the answer, not the returned pointer: a modal form of another name is
        // returned with IsReady false, and a message box or a plain step is ready with a null
        // pointer.
        IsReady = false;
        switch (Step.Kind) {
        case skModal: {
            Forms::TCustomForm* Form = Forms::ModalForm();
            IsReady = Form && Form->Showing && SameName(Form->Name, Step.FormName.c_str());
            return Form;
        }
        case skShown: {
            Forms::TCustomForm* Form = FindForm(Step.FormName.c_str());
            // A form behind a modal form or a message box does not count as ready, because a user
            // could not reach it.
            IsReady = Form && Form->Showing && !Forms::ModalForm() && !Forms::MessageBoxShown();
            return Form;
        }
        case skMessageBox: IsReady = Forms::MessageBoxShown(); return nullptr;
        case skThen: IsReady = true; return nullptr;
        }
        return nullptr;
    }

    void Fail(const std::string& What) {
        // Only the first failure is reported; later ones may just follow from windows being closed
        // by Unwind.
        if (Aborted) return;
        Aborted = true;
        AbortedAt.Restart();
        ADD_FAILURE() << What << "\n  " << DescribeScreen();
    }

    void Tick() {
        if (Aborted) {
            Unwind();
            return;
        }
        if (Next < Steps.size()) {
            bool IsReady = false;
            Ready(Steps[Next], IsReady);
            if (IsReady) {
                // Next moves on before the step runs. If step 0 opens a message box and blocks,
                // the following ticks already look at step 1, which can dismiss that box and let
                // step 0 return.
                const std::size_t Index = Next++;
                Waiting.Restart();
                // A call of its own: the step may block in a nested loop
                // while the polling goes on.
                Calls.Post([this, Index] { Execute(Index); });
            } else if (Waiting.Elapsed() > Timeout) {
                Fail("Waited " + std::to_string(Timeout) + " ms for " + Describe(Steps[Next]) + " (step " +
                     std::to_string(Next + 1) + ")");
            }
        } else if (!BodyDone && Running == 0 && Waiting.Elapsed() > Timeout) {
            Fail("Every step ran, but the script's body did not return within " + std::to_string(Timeout) + " ms");
        }
    }

    void Execute(std::size_t Index) {
        // This reference is held while the step may run a nested loop, so steps must not be added
        // during Run: a growing vector would move them.
        TStep& Step = Steps[Index];
        ++Running;
        try {
            bool IsReady = false;
            // Checked a second time because the window may have closed between the tick that
            // posted this call and the call itself.
            Forms::TCustomForm* Form = Ready(Step, IsReady);
            if (!IsReady) {
                Fail("The window of step " + std::to_string(Index + 1) + " (" + Describe(Step) + ") went away");
            } else if (Step.Kind == skMessageBox) {
                // The box is closed after its step has read it. If the step throws, the box stays
                // open, Fail sets Aborted, and Unwind closes the box on a later tick.
                Step.BoxStep(Forms::MessageBoxText());
                Forms::CloseMessageBox();
            } else if (Step.Kind == skThen) {
                Step.Plain();
            } else {
                Step.FormStep(Form);
            }
        } catch (...) {
            // Nothing escapes into the event loop, and the lines below run in every case, so
            // Running stays balanced and a failed step still counts as finished.
            Fail("Step " + std::to_string(Index + 1) + " raised: " + CurrentExceptionText());
        }
        --Running;
        Step.Finished = true;
        Waiting.Restart();
    }

    // Closes what keeps the body from returning, one window a tick.
    void Unwind() {
        // Widened before multiplying so that a large timeout cannot overflow int. With a timeout
        // of 10000 ms the unwinding gets 30 seconds; after that the process ends, since a body
        // that never returns would hang the test run.
        if (AbortedAt.Elapsed() > 3 * static_cast<long long>(Timeout)) {
            std::fprintf(stderr, "TUiScript: the windows could not be closed after a failure: %s\n",
                         DescribeScreen().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        if (BodyDone && Running == 0) return;
        // The order matters: a message box may be running on top of a modal form, whose loop
        // cannot end before the box's does. Terminate is the last resort, for a body that sits in
        // the main loop.
        if (Forms::MessageBoxShown()) {
            Forms::CloseMessageBox();
        } else if (Forms::TCustomForm* Modal = Forms::ModalForm()) {
            Modal->ModalResult = Controls::mrAbort;
        } else if (!BodyDone && Forms::Application && Forms::Application->MainForm &&
                   Forms::Application->MainForm->Showing) {
            Forms::Application->Terminate();
        }
    }

    bool AllFinished() const {
        for (const TStep& Step : Steps)
            if (!Step.Finished) return false;
        return true;
    }

    int Timeout;
    std::vector<TStep> Steps;
    // Index of the first step not yet started; equal to Steps.size() once all have been posted.
    std::size_t Next = 0;
    // Execute calls now on the stack. More than one when a step blocks in a nested loop and a
    // later step runs inside it.
    int Running = 0;
    bool BodyDone = false;
    bool Aborted = false;
    // Restarted when Run begins and whenever a step is posted or finishes, so the timeout bounds
    // each wait and not the whole script.
    TStopwatch Waiting;
    TStopwatch AbortedAt;
    // Declared after the state that Tick and Execute use. Members are destroyed in reverse order,
    // so the queue and the timer go before that state does.
    Platform::TRepeatingTimer Poll;
    Platform::TCallQueue Calls;  // the steps' calls go with it
};

TUiScript::TUiScript(int TimeoutMs) : Impl(std::make_unique<TImpl>(TimeoutMs)) {}

TUiScript::~TUiScript() = default;

TUiScript& TUiScript::WhenModal(const char* FormName, std::function<void(Forms::TCustomForm*)> Step) {
    Impl->Steps.push_back({TImpl::skModal, FormName, std::move(Step), {}, {}});
    return *this;
}

TUiScript& TUiScript::WhenShown(const char* FormName, std::function<void(Forms::TCustomForm*)> Step) {
    Impl->Steps.push_back({TImpl::skShown, FormName, std::move(Step), {}, {}});
    return *this;
}

TUiScript& TUiScript::WhenMessageBox(std::function<void(const System::AnsiString&)> Step) {
    Impl->Steps.push_back({TImpl::skMessageBox, "", {}, std::move(Step), {}});
    return *this;
}

TUiScript& TUiScript::Then(std::function<void()> Step) {
    Impl->Steps.push_back({TImpl::skThen, "", {}, {}, std::move(Step)});
    return *this;
}

void TUiScript::Run(const std::function<void()>& Body) {
    TImpl& I = *Impl;
    I.Waiting.Restart();
    I.Poll.Start();
    try {
        Body();
    } catch (...) {
        // The exception is recorded as a test failure and does not leave Run, so the loop below
        // still gets to finish.
        I.Fail("The script's body raised: " + CurrentExceptionText());
    }
    // From here Tick no longer times the body, and Unwind no longer terminates the application on
    // its behalf.
    I.BodyDone = true;
    // The steps that the body's loops did not reach run in this one.
    while ((!I.Aborted && !I.AllFinished()) || I.Running > 0) Platform::RunPendingEvents(true);
    I.Poll.Stop();
}

bool TUiScript::Failed() const { return Impl->Aborted; }

void Press(Forms::TCustomForm* Form, const char* ControlName) {
    if (!Form) {
        ADD_FAILURE() << "Press(" << ControlName << "): no form";
        return;
    }
    // A component of this name that is not a control gives null here as well, and is reported like
    // a missing one.
    auto* Control = dynamic_cast<Controls::TControl*>(Form->FindComponent(ControlName));
    if (!Control) {
        ADD_FAILURE() << "The form " << Utf8(Form->Name) << " has no control " << ControlName;
        return;
    }
    if (!Forms::UserClick(Control))
        ADD_FAILURE() << "The control " << ControlName << " of " << Utf8(Form->Name)
                      << " cannot be pressed: it is hidden, disabled or covered";
}

System::AnsiString CaptionOf(Forms::TCustomForm* Form, const char* ControlName) {
    // A null form is treated like a missing control, so a comparison in a test fails with readable
    // text such as "(no Bt_Fail)".
    auto* Control = Form ? dynamic_cast<Controls::TControl*>(Form->FindComponent(ControlName)) : nullptr;
    return Control ? System::AnsiString(Control->Caption) : "(no " + System::AnsiString(ControlName) + ")";
}

Forms::TCustomForm* FindForm(const char* Name) {
    if (!Forms::Screen) return nullptr;
    for (int I = 0; I < Forms::Screen->FormCount; ++I)
        if (SameName(Forms::Screen->Forms[I]->Name, Name)) return Forms::Screen->Forms[I];
    return nullptr;
}

bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
    const TStopwatch Clock;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!Condition()) {
        if (Clock.Elapsed() > TimeoutMs) return false;
        Platform::RunPendingEvents(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace Vcl::Testing
