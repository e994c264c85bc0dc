// Input as a user gives it: clicks, the close box, the frame resized, the
// Tab key; and what the backend reports of it.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WindowsTestSupport.hpp"

namespace Win32Testing {

namespace {

using Input = WindowsTest;

std::vector<TReport::TKind> KindsReported() {
    std::vector<TReport::TKind> Kinds;
    for (const TReport& Report : Reports()) Kinds.push_back(Report.Kind);
    return Kinds;
}

TEST_F(Input, AClickIsReportedForTheControlClicked) {
    TWidget* Form = ShownForm(1);
    TWidget* Button = Child(TWidgetKind::Button, 2, Form, 10, 10, 75, 25);
    TWidget* Label = Child(TWidgetKind::Label, 3, Form, 10, 50, 100, 20);
    TWidget* Panel = Child(TWidgetKind::Container, 4, Form, 150, 10, 100, 100);
    TWidget* Inner = Child(TWidgetKind::Button, 5, Panel, 10, 10, 60, 25);
    for (TWidget* Widget : {Button, Label, Panel, Inner, Form}) {
        Reports().clear();
        ASSERT_TRUE(ClickWidget(Widget));
        EXPECT_EQ(ClicksReported(), std::vector<int>{ControlOf(Widget)});
    }
    // The button took the focus, as a real click gives it.
    ClickWidget(Button);
    EXPECT_EQ(GetFocus(), WindowOf(Button));
}

// Events that run a call when clicked.
class TClickCall final : public TWidgetEvents {
public:
    explicit TClickCall(std::function<void()> Call) : Call(std::move(Call)) {}
    void Clicked() noexcept override { Call(); }
    void Resized(int, int) noexcept override {}
    void CloseRequested() noexcept override {}

private:
    std::function<void()> Call;
};

// A click whose handler frees its own control, as a button that closes and
// frees its form does: the widget and its events go inside their own report,
// and the window system goes on.
TEST_F(Input, AClickMayDestroyTheWidgetClicked) {
    for (const TWidgetKind Kind : {TWidgetKind::Button, TWidgetKind::Label, TWidgetKind::Container}) {
        TWidget* Form = ShownForm(1);
        TWidget* Other = Child(TWidgetKind::Button, 2, Form, 100, 10, 75, 25);
        TWidget* Clicked = nullptr;
        HWND Window = nullptr;
        bool Ran = false;
        Clicked = MakeWith(Kind, std::make_unique<TClickCall>([&] {
                               Ran = true;
                               Destroy(Clicked);
                           }),
                           Form);
        SetWidgetGeometry(Clicked, 10, 10, 75, 25);
        Window = WindowOf(Clicked);
        Reports().clear();
        ASSERT_TRUE(ClickWidget(Clicked));
        Pump();
        EXPECT_TRUE(Ran);
        EXPECT_FALSE(IsWindow(Window));
        ASSERT_TRUE(ClickWidget(Other));
        EXPECT_EQ(ClicksReported(), std::vector<int>{2});
        Destroy(Form);
    }
}

// The button's own handling of the keyboard reports a click too: Space
// pressed and released while it has the focus.
TEST_F(Input, TheSpaceKeyPressesTheFocusedButton) {
    TWidget* Form = ShownForm(1);
    TWidget* Button = Child(TWidgetKind::Button, 2, Form, 10, 10, 75, 25);
    SetFocus(WindowOf(Button));
    ASSERT_EQ(GetFocus(), WindowOf(Button));
    PostMessageW(WindowOf(Button), WM_KEYDOWN, VK_SPACE, 0x00390001);
    PostMessageW(WindowOf(Button), WM_KEYUP, VK_SPACE, 0xC0390001);
    ASSERT_TRUE(PumpUntil([] { return !ClicksReported().empty(); }));
    EXPECT_EQ(ClicksReported(), std::vector<int>{2});
}

// Nothing that a user could not click is clicked.
TEST_F(Input, AButtonThatCannotBeClickedIsNot) {
    struct TCase {
        const char* What;
        void (*Arrange)(TWidget* Form, TWidget* Panel, TWidget* Button, TWidget* Cover);
    };
    const TCase Cases[] = {
        {"disabled", [](TWidget*, TWidget*, TWidget* Button, TWidget*) { SetWidgetEnabled(Button, false); }},
        {"hidden", [](TWidget*, TWidget*, TWidget* Button, TWidget*) { SetWidgetVisible(Button, false); }},
        {"in a hidden container", [](TWidget*, TWidget* Panel, TWidget*, TWidget*) { SetWidgetVisible(Panel, false); }},
        {"in a disabled container",
         [](TWidget*, TWidget* Panel, TWidget*, TWidget*) { SetWidgetEnabled(Panel, false); }},
        {"on a hidden form", [](TWidget* Form, TWidget*, TWidget*, TWidget*) { SetWidgetVisible(Form, false); }},
        {"on a disabled form", [](TWidget* Form, TWidget*, TWidget*, TWidget*) { SetWidgetEnabled(Form, false); }},
        {"covered by another button",
         [](TWidget*, TWidget*, TWidget*, TWidget* Cover) {
             SetWidgetVisible(Cover, true);
             BringWidgetToFront(Cover);
         }},
        {"without a parent", [](TWidget*, TWidget*, TWidget* Button, TWidget*) { SetWidgetParent(Button, nullptr); }},
    };
    for (const TCase& Case : Cases) {
        TWidget* Form = ShownForm(1);
        TWidget* Panel = Child(TWidgetKind::Container, 2, Form, 10, 10, 200, 100);
        TWidget* Button = Child(TWidgetKind::Button, 3, Panel, 10, 10, 75, 25);
        TWidget* Cover = Child(TWidgetKind::Button, 4, Panel, 0, 0, 120, 60);
        SetWidgetVisible(Cover, false);
        ASSERT_TRUE(ClickWidget(Button)) << Case.What << ": clickable before";
        Reports().clear();
        Case.Arrange(Form, Panel, Button, Cover);
        EXPECT_FALSE(ClickWidget(Button)) << Case.What;
        Pump();
        EXPECT_TRUE(ClicksReported().empty()) << Case.What;
        Destroy(Form);
    }
    EXPECT_FALSE(ClickWidget(nullptr));
}

// The close box asks the control; the window stays until the control hides it.
TEST_F(Input, TheCloseBoxIsReportedAndTheWindowStays) {
    TWidget* Form = ShownForm(1);
    Reports().clear();
    RequestClose(Form);
    EXPECT_EQ(KindsReported(), std::vector<TReport::TKind>{TReport::CloseRequested});
    EXPECT_EQ(Reports().back().Control, 1);
    EXPECT_TRUE(IsWindowVisible(WindowOf(Form)));
    // The system's own way to the close box: the window menu's Close.
    Reports().clear();
    SendMessageW(WindowOf(Form), WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_EQ(KindsReported(), std::vector<TReport::TKind>{TReport::CloseRequested});
    EXPECT_TRUE(IsWindow(WindowOf(Form)));
}

// The frame resized: the new client size is reported, and shown.
TEST_F(Input, AResizedWindowReportsItsClientSize) {
    TWidget* Form = ShownForm(1, 20, 30, 300, 200);
    Reports().clear();
    ResizeWindow(Form, 420, 150);
    Pump();
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().back().Kind, TReport::Resized);
    EXPECT_EQ(Reports().back().Control, 1);
    EXPECT_EQ(Reports().back().Width, 420);
    EXPECT_EQ(Reports().back().Height, 150);
    EXPECT_EQ(ClientSizeOf(WindowOf(Form)).cx, 420);
    EXPECT_EQ(PlaceOf(WindowOf(Form)).left, 20) << "the frame stays where it was";
    // A window of a fixed size has no frame to resize it by.
    SetWindowBorder(Form, TBorder::Fixed);
    Pump();
    Reports().clear();
    ResizeWindow(Form, 100, 100);
    Pump();
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(ClientSizeOf(WindowOf(Form)).cx, 420);
}

// Tab: the keys posted to the focused window, as the keyboard gives them.
void PressTab(bool Shift) {
    BYTE Keys[256];
    GetKeyboardState(Keys);
    Keys[VK_SHIFT] = Shift ? 0x80 : 0;
    SetKeyboardState(Keys);
    const HWND Focus = GetFocus();
    PostMessageW(Focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
    PostMessageW(Focus, WM_KEYUP, VK_TAB, 0xC00F0001);
    Pump();
    Keys[VK_SHIFT] = 0;
    SetKeyboardState(Keys);
}

// The focus passes through the tab chain of each parent, a container's own
// controls after the container; disabled and hidden ones and those that are no
// tab stop are passed over.
TEST_F(Input, TabFollowsTheTabChain) {
    TWidget* Form = Make(TWidgetKind::Form, 1);
    SetWidgetGeometry(Form, 40, 40, 400, 200);
    TWidget* A = Child(TWidgetKind::Button, 2, Form, 10, 10, 60, 25);
    TWidget* B = Child(TWidgetKind::Button, 3, Form, 80, 10, 60, 25);
    TWidget* C = Child(TWidgetKind::Button, 4, Form, 150, 10, 60, 25);
    TWidget* Panel = Child(TWidgetKind::Container, 5, Form, 10, 50, 300, 100);
    TWidget* P1 = Child(TWidgetKind::Button, 6, Panel, 10, 10, 60, 25);
    TWidget* P2 = Child(TWidgetKind::Button, 7, Panel, 80, 10, 60, 25);
    TWidget* Off = Child(TWidgetKind::Button, 8, Form, 220, 10, 60, 25);
    TWidget* Gone = Child(TWidgetKind::Button, 9, Form, 290, 10, 60, 25);
    for (TWidget* Button : {A, B, C, P1, P2, Gone}) SetWidgetTabStop(Button, true);
    SetWidgetEnabled(Off, false);
    SetWidgetTabStop(Off, true);
    SetWidgetVisible(Gone, false);
    TWidget* NoStop = Child(TWidgetKind::Button, 10, Form, 10, 160, 60, 25);
    SetWidgetTabStop(NoStop, false);
    SetTabChain({C, Off, Panel, A, Gone, NoStop, B});
    SetTabChain({P2, P1});
    SetWidgetVisible(Form, true);
    ActivateWindow(Form);
    Pump();
    // The first in the order has the focus once the window is active.
    ASSERT_EQ(GetFocus(), WindowOf(C));
    const std::vector<TWidget*> Forward = {P2, P1, A, B, C, P2};
    for (std::size_t Step = 0; Step < Forward.size(); ++Step) {
        PressTab(false);
        EXPECT_EQ(GetFocus(), WindowOf(Forward[Step])) << "Tab number " << Step + 1;
    }
    const std::vector<TWidget*> Backward = {C, B, A, P1};
    for (std::size_t Step = 0; Step < Backward.size(); ++Step) {
        PressTab(true);
        EXPECT_EQ(GetFocus(), WindowOf(Backward[Step])) << "Shift+Tab number " << Step + 1;
    }
    // A window active again gives the focus back to the control that had it.
    TWidget* Other = ShownForm(11);
    ASSERT_EQ(GetActiveWindow(), WindowOf(Other));
    ActivateWindow(Form);
    Pump();
    EXPECT_EQ(GetFocus(), WindowOf(P1));
}

}  // namespace

}  // namespace Win32Testing
