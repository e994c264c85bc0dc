// The look at the screen that the tests of the units use: what it reads of
// the windows must be what user32 shows, in UTF-8, found by the names that
// the controls gave their widgets.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "WindowsTestSupport.hpp"
#include "platform/EventTimers.hpp"
#include "platform/ScreenLook.hpp"

namespace Win32Testing {

namespace {

using ScreenLook = WindowsTest;

// Names and texts go in as code page 1251 bytes and are expected back as the UTF-8 of the
// literals, so the Cyrillic texts prove the conversion. The form is read before and after it is
// shown, then each child, then the label once its container is hidden.
TEST_F(ScreenLook, WidgetsAreReadAsShownByTheirNames) {
    TWidget* Form = Make(TWidgetKind::Form, 1);
    SetWidgetName(Form, Cp1251("F_Look"));
    SetWidgetText(Form, Cp1251("Окно «один»"));
    SetWidgetGeometry(Form, 30, 40, 300, 200);
    TWidget* Button = Child(TWidgetKind::Button, 2, Form, 10, 20, 75, 25);
    SetWidgetName(Button, Cp1251("Bt_Look"));
    SetWidgetText(Button, Cp1251("Кнопка"));
    TWidget* Panel = Child(TWidgetKind::Container, 3, Form, 100, 60, 150, 100);
    SetWidgetName(Panel, Cp1251("Pn_Look"));
    TWidget* Label = Child(TWidgetKind::Label, 4, Panel, 5, 6, 120, 30);
    SetWidgetName(Label, Cp1251("Lb_Look"));
    SetWidgetText(Label, Cp1251("Метка"));

    TShownWidget Shown;
    // An empty second name asks for the form itself.
    ASSERT_TRUE(ShownWidget("F_Look", "", Shown));
    EXPECT_EQ(Shown.Width, 300);
    EXPECT_EQ(Shown.Height, 200);
    EXPECT_EQ(Shown.Text, "Окно «один»");
    EXPECT_FALSE(Shown.Visible) << "not shown yet";
    SetWidgetVisible(Form, true);
    Pump();
    ASSERT_TRUE(ShownWidget("F_Look", "", Shown));
    EXPECT_TRUE(Shown.Visible);

    // The label shows which parent counts: its panel lies at (100, 60) in the form and the label
    // at (5, 6) in the panel, so 5 and 6 are expected, where the form's client area would give 105
    // and 66.
    struct TCase {
        const char* Name;
        int Left, Top, Width, Height;
        const char* Text;
    };
    // A widget's place is in its parent's client area, inside a container too.
    for (const TCase& Case : {TCase{"Bt_Look", 10, 20, 75, 25, "Кнопка"}, TCase{"Pn_Look", 100, 60, 150, 100, ""},
                              TCase{"Lb_Look", 5, 6, 120, 30, "Метка"}}) {
        ASSERT_TRUE(ShownWidget("F_Look", Case.Name, Shown)) << Case.Name;
        EXPECT_EQ(Shown.Left, Case.Left) << Case.Name;
        EXPECT_EQ(Shown.Top, Case.Top) << Case.Name;
        EXPECT_EQ(Shown.Width, Case.Width) << Case.Name;
        EXPECT_EQ(Shown.Height, Case.Height) << Case.Name;
        EXPECT_EQ(Shown.Text, Case.Text) << Case.Name;
        EXPECT_TRUE(Shown.Visible) << Case.Name;
    }
    // A label inside a hidden container is not shown with its window.
    SetWidgetVisible(Panel, false);
    // The label itself was never hidden and is still found, so the call succeeds; only Visible
    // turns false, because of the container around it.
    ASSERT_TRUE(ShownWidget("F_Look", "Lb_Look", Shown));
    EXPECT_FALSE(Shown.Visible);
    // A name that nothing bears makes the call return false, for a widget in a known form as for a
    // form.
    EXPECT_FALSE(ShownWidget("F_Look", "Bt_None", Shown));
    EXPECT_FALSE(ShownWidget("F_None", "", Shown));
}

TEST_F(ScreenLook, ALabelsLayoutIsReadAsSet) {
    TWidget* Form = ShownForm(1);
    SetWidgetName(Form, Cp1251("F_Layout"));
    TWidget* Label = Child(TWidgetKind::Label, 2, Form, 10, 10, 100, 40);
    SetWidgetName(Label, Cp1251("Lb_Layout"));
    TShownWidget Shown;
    ASSERT_TRUE(ShownWidget("F_Layout", "Lb_Layout", Shown));
    // These checks must come before the first SetLabelLayout, as they are about a label whose
    // layout nobody has set.
    EXPECT_EQ(Shown.Horizontal, THorizontal::Left) << "as made";
    EXPECT_EQ(Shown.Vertical, TVertical::Top) << "as made";
    EXPECT_FALSE(Shown.WordWrap) << "as made";
    for (const THorizontal Horizontal : {THorizontal::Left, THorizontal::Right, THorizontal::Center})
        for (const TVertical Vertical : {TVertical::Top, TVertical::Center, TVertical::Bottom})
            for (const bool WordWrap : {false, true}) {
                // All 18 combinations are tried. WordWrap flips from each pass to the next, so a
                // reading left over from the pass before would fail.
                SetLabelLayout(Label, Horizontal, Vertical, WordWrap);
                ASSERT_TRUE(ShownWidget("F_Layout", "Lb_Layout", Shown));
                EXPECT_EQ(Shown.Horizontal, Horizontal);
                EXPECT_EQ(Shown.Vertical, Vertical);
                EXPECT_EQ(Shown.WordWrap, WordWrap);
            }
}

// Every form counts, shown or not, and every message box while it is open;
// the modal ones are seen while they are shown.
TEST_F(ScreenLook, TopLevelWindowsAndModalOnesAreCounted) {
    // Counts are compared with this one, so that top-level windows already there do not matter.
    const int Before = TopLevelWindowCount();
    TWidget* Main = ShownForm(1);
    TWidget* Hidden = Make(TWidgetKind::Form, 2);
    EXPECT_EQ(TopLevelWindowCount(), Before + 2);
    EXPECT_FALSE(ModalWindowOpen());
    // Modal first and shown second, so that each condition is seen alone before both hold.
    SetWindowModal(Hidden, true);
    EXPECT_FALSE(ModalWindowOpen()) << "modal, but not shown";
    SetWidgetVisible(Hidden, true);
    EXPECT_TRUE(ModalWindowOpen());
    EXPECT_EQ(ShownMessageBoxText(), "") << "a modal form is no message box";
    SetWidgetVisible(Hidden, false);
    SetWindowModal(Hidden, false);
    EXPECT_FALSE(ModalWindowOpen());

    int CountWhileOpen = 0;
    bool ModalWhileOpen = false;
    std::string TextWhileOpen;
    TCallQueue Calls;
    // RunMessageBox returns only when the box is closed, so the look has to be queued before it
    // and run from inside it. Until the box is open, Look posts itself again.
    std::function<void()> Look = [&] {
        if (!MessageBoxOpen()) return Calls.Post(Look, 10);
        CountWhileOpen = TopLevelWindowCount();
        ModalWhileOpen = ModalWindowOpen();
        TextWhileOpen = ShownMessageBoxText();
        // Closing comes last, since everything read above is there only while the box is open.
        CloseMessageBox();
    };
    Calls.Post(Look, 10);
    RunMessageBox(Cp1251("Ошибка"), Cp1251("Первая строка\nвторая"));
    // The three are Main, Hidden, which counts though hidden again, and the box.
    EXPECT_EQ(CountWhileOpen, Before + 3);
    EXPECT_TRUE(ModalWhileOpen);
    EXPECT_EQ(TextWhileOpen, "Первая строка\nвторая");
    EXPECT_FALSE(ModalWindowOpen());
    EXPECT_EQ(ShownMessageBoxText(), "");

    // Destroyed here and not left to TearDown, so that the count can be checked afterwards.
    Destroy(Hidden);
    Destroy(Main);
    Pump();
    EXPECT_EQ(TopLevelWindowCount(), Before) << "no window left behind";
}

// The program's icon drawn at a size: at its own size pixel for pixel, the
// transparent ones without colour; at another, the same quarters.
TEST_F(ScreenLook, TheApplicationsIconIsDrawnAtTheSizeAsked) {
    // A new application object has no icon yet.
    StopApplication();
    // An empty text means that it started. The object that main made is replaced here, and the
    // tests that follow run with the new one.
    ASSERT_EQ(StartApplication(), "");
    std::vector<std::uint32_t> Pixels;
    EXPECT_FALSE(ShownApplicationIcon(32, Pixels));

    // One opaque colour for each quarter, alpha in the top byte.
    const std::uint32_t Colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808000};
    std::vector<std::uint32_t> Icon;
    // Rows from the top, 32 pixels each. X = 20, Y = 5 gives (5 / 16) * 2 + 20 / 16 = 1, the
    // second colour. The 4 by 4 corner has a colour but zero alpha, and must be read back as 0.
    for (int Y = 0; Y < 32; ++Y)
        for (int X = 0; X < 32; ++X) Icon.push_back(X < 4 && Y < 4 ? 0x00123456 : Colors[(Y / 16) * 2 + X / 16]);
    SetApplicationIcon(32, 32, Icon);
    ASSERT_TRUE(ShownApplicationIcon(32, Pixels));
    // The loop below indexes Pixels by the size of Icon, so a difference in size has to end the
    // test here.
    ASSERT_EQ(Pixels.size(), Icon.size());
    for (std::size_t At = 0; At < Icon.size(); ++At)
        EXPECT_EQ(Pixels[At], (Icon[At] >> 24) == 0 ? 0u : Icon[At]) << At % 32 << "," << At / 32;

    ASSERT_TRUE(ShownApplicationIcon(16, Pixels));
    ASSERT_EQ(Pixels.size(), 16u * 16u);
    // The points are the middles of the 8 by 8 quarters, away from the borders where scaling may
    // mix colours and from the transparent corner, now about 2 by 2. X = 12, Y = 4 reads index 4 *
    // 16 + 12 = 76.
    for (const auto& [X, Y, Quarter] : {std::tuple{4, 4, 0}, std::tuple{12, 4, 1}, std::tuple{4, 12, 2},
                                       std::tuple{12, 12, 3}})
        EXPECT_EQ(Pixels[static_cast<std::size_t>(Y * 16 + X)], Colors[Quarter]) << X << "," << Y;
    EXPECT_FALSE(ShownApplicationIcon(0, Pixels));
}

}  // namespace

}  // namespace Win32Testing
