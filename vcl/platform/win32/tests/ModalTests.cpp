// The modal loop and the message box, application-modal as Windows programs
// are: every other window of the program disabled while they run, enabled
// again after; and the calls queued to the event loop.
#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "WindowsTestSupport.hpp"
#include "platform/EventTimers.hpp"

namespace Win32Testing {

namespace {

using Modal = WindowsTest;

bool Enabled(TWidget* Form) { return IsWindowEnabled(WindowOf(Form)) != FALSE; }

// As ShowModal runs it: modal, shown, a loop until quit, hidden, modeless.
template <class F>
void RunModal(TWidget* Window, F&& WhileRunning) {
    TEventLoop Loop;
    SetWindowModal(Window, true);
    SetWidgetVisible(Window, true);
    ActivateWindow(Window);
    TCallQueue Calls;
    Calls.Post([&] {
        WhileRunning();
        Loop.Quit();
    });
    Loop.Run();
    SetWidgetVisible(Window, false);
    SetWindowModal(Window, false);
}

TEST_F(Modal, AModalLoopDisablesTheOtherWindowsUntilItEnds) {
    TWidget* Main = ShownForm(1);
    TWidget* Button = Child(TWidgetKind::Button, 2, Main, 10, 10, 75, 25);
    TWidget* Hidden = Make(TWidgetKind::Form, 3);
    TWidget* Dialog = Make(TWidgetKind::Form, 4);
    SetWidgetGeometry(Dialog, 100, 100, 200, 100);
    TWidget* Ok = Child(TWidgetKind::Button, 5, Dialog, 10, 10, 75, 25);
    bool Ran = false;
    RunModal(Dialog, [&] {
        Ran = true;
        EXPECT_TRUE(IsWindowVisible(WindowOf(Dialog)));
        EXPECT_TRUE(Enabled(Dialog));
        EXPECT_FALSE(Enabled(Main));
        EXPECT_FALSE(Enabled(Hidden));
        EXPECT_EQ(GetActiveWindow(), WindowOf(Dialog));
        // A window made while the modal one is shown takes no input either.
        TWidget* Later = ShownForm(6);
        EXPECT_FALSE(Enabled(Later));
        Destroy(Later);
        EXPECT_FALSE(ClickWidget(Button));
        EXPECT_TRUE(ClickWidget(Ok));
    });
    EXPECT_TRUE(Ran);
    EXPECT_EQ(ClicksReported(), std::vector<int>{5});
    EXPECT_FALSE(IsWindowVisible(WindowOf(Dialog)));
    EXPECT_TRUE(Enabled(Main));
    EXPECT_TRUE(Enabled(Hidden));
    EXPECT_EQ(GetActiveWindow(), WindowOf(Main)) << "the window active before is active again";
    EXPECT_TRUE(ClickWidget(Button));
}

// The window that was active before the modal one is active after it, though
// another lies above it.
TEST_F(Modal, TheWindowActiveBeforeIsActiveAfter) {
    TWidget* Other = ShownForm(1);
    TWidget* Main = ShownForm(2);
    BringWidgetToFront(Other);
    ASSERT_EQ(GetActiveWindow(), WindowOf(Main));
    ASSERT_EQ(GetWindow(WindowOf(Other), GW_HWNDNEXT), WindowOf(Main)) << "the other lies just above";
    TWidget* Dialog = Make(TWidgetKind::Form, 3);
    RunModal(Dialog, [] {});
    EXPECT_EQ(GetActiveWindow(), WindowOf(Main));
}

// Modal inside modal: each releases what it disabled; a window that its
// control disabled stays disabled throughout.
TEST_F(Modal, NestedModalLoopsReleaseInTurn) {
    TWidget* Main = ShownForm(1);
    TWidget* Off = ShownForm(2);
    SetWidgetEnabled(Off, false);
    TWidget* Outer = Make(TWidgetKind::Form, 3);
    TWidget* Inner = Make(TWidgetKind::Form, 4);
    RunModal(Outer, [&] {
        EXPECT_FALSE(Enabled(Main));
        RunModal(Inner, [&] {
            EXPECT_FALSE(Enabled(Main));
            EXPECT_FALSE(Enabled(Outer));
            EXPECT_TRUE(Enabled(Inner));
            // Enabled by its control meanwhile: still blocked.
            SetWidgetEnabled(Off, true);
            EXPECT_FALSE(Enabled(Off));
            SetWidgetEnabled(Off, false);
        });
        EXPECT_TRUE(Enabled(Outer));
        EXPECT_FALSE(Enabled(Main));
        EXPECT_FALSE(Enabled(Inner)) << "no longer modal, blocked as the others are";
    });
    EXPECT_TRUE(Enabled(Inner));
    EXPECT_TRUE(Enabled(Main));
    EXPECT_FALSE(Enabled(Off));
}

// Quit ends the loop that runs; neither a Quit before Run nor the system's
// WM_QUIT ends it.
TEST_F(Modal, AnEventLoopRunsUntilQuit) {
    TEventLoop Loop;
    Loop.Quit();
    PostQuitMessage(0);
    int Calls = 0;
    TCallQueue Queue;
    Queue.Post([&] { ++Calls; }, 20);
    Queue.Post([&] {
        ++Calls;
        Loop.Quit();
    }, 40);
    Loop.Run();
    EXPECT_EQ(Calls, 2);
}

TEST_F(Modal, AMessageBoxIsAutomatableAndModal) {
    TWidget* Main = ShownForm(1);
    const std::string Title = Cp1251("Ошибка"), Text = Cp1251("Первая строка\nsecond line");
    bool Checked = false;
    TCallQueue Calls;
    std::function<void()> Check = [&] {
        if (!MessageBoxOpen()) {
            Calls.Post(Check, 10);
            return;
        }
        Checked = true;
        EXPECT_EQ(MessageBoxText(), Text);
        EXPECT_EQ(MessageBoxTitle(), Title);
        // The box itself, as user32 finds it.
        // A failed check closes the box all the same, so that the run goes on.
        const HWND Box = FindWindowW(L"#32770", Utf16("Ошибка").c_str());
        EXPECT_NE(Box, nullptr);
        EXPECT_TRUE(Box && IsWindowVisible(Box));
        if (Box) {
            EXPECT_EQ(TextOf(GetDlgItem(Box, 0xFFFF)), Utf16("Первая строка\nsecond line"));
        }
        EXPECT_FALSE(Enabled(Main));
        EXPECT_TRUE(CloseMessageBox());
        EXPECT_FALSE(MessageBoxOpen());
    };
    Calls.Post(Check, 10);
    EXPECT_FALSE(MessageBoxOpen());
    RunMessageBox(Title, Text);
    EXPECT_TRUE(Checked);
    EXPECT_FALSE(MessageBoxOpen());
    EXPECT_FALSE(CloseMessageBox());
    EXPECT_EQ(MessageBoxText(), "");
    EXPECT_TRUE(Enabled(Main));
    EXPECT_EQ(FindWindowW(L"#32770", Utf16("Ошибка").c_str()), nullptr);
}

// A message box opened over another: the automation sees the inner one,
// then the outer one again.
TEST_F(Modal, NestedMessageBoxesAreSeenInnermostFirst) {
    std::vector<std::string> Seen;
    TCallQueue Calls;
    std::function<void()> Step = [&] {
        if (!MessageBoxOpen()) return Calls.Post(Step, 10);
        Seen.push_back(MessageBoxTitle());
        if (Seen.size() == 1) {
            Calls.Post(Step, 10);
            RunMessageBox(Cp1251("Inner"), Cp1251("inner text"));
        } else {
            CloseMessageBox();
            if (Seen.size() == 2) Calls.Post(Step, 10);
        }
    };
    Calls.Post(Step, 10);
    RunMessageBox(Cp1251("Outer"), Cp1251("outer text"));
    EXPECT_EQ(Seen, (std::vector<std::string>{"Outer", "Inner", "Outer"}));
}

TEST_F(Modal, QueuedCallsRunInOrderUnlessTheirWidgetIsGone) {
    TWidget* Form = Make(TWidgetKind::Form, 1);
    TWidget* Doomed = Make(TWidgetKind::Button, 2);
    std::vector<int> Ran;
    QueueCall(Form, [&] { Ran.push_back(1); });
    QueueCall(Doomed, [&] { Ran.push_back(2); });
    QueueCall(Form, [&] {
        Ran.push_back(3);
        QueueCall(Form, [&] { Ran.push_back(5); });  // runs after those queued before it
    });
    QueueCall(Form, [&] { Ran.push_back(4); });
    Destroy(Doomed);
    ASSERT_TRUE(PumpUntil([&] { return Ran.size() >= 4; }));
    Pump();
    EXPECT_EQ(Ran, (std::vector<int>{1, 3, 4, 5}));
}

// A call that throws lets nothing out of the window procedure: the loop goes on.
TEST_F(Modal, AQueuedCallThatThrowsStopsNothing) {
    TWidget* Form = Make(TWidgetKind::Form, 1);
    bool After = false;
    QueueCall(Form, [] { throw std::runtime_error("from a queued call"); });
    QueueCall(Form, [&] { After = true; });
    testing::internal::CaptureStderr();
    const bool Ran = PumpUntil([&] { return After; });
    const std::string Said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Ran);
    EXPECT_NE(Said.find("from a queued call"), std::string::npos) << Said;
}

}  // namespace

}  // namespace Win32Testing
