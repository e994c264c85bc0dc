// Forms and their controls as user32 and gdi32 show them: where they are,
// what they say, in which font, in which order and on which background.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "WindowsTestSupport.hpp"
#include "platform/ScreenLook.hpp"
#include "text/Cp1251.hpp"

namespace Win32Testing {

namespace {

using Forms = WindowsTest;

std::wstring ClassOf(HWND Window) {
    wchar_t Name[64] = {};
    GetClassNameW(Window, Name, 64);
    return Name;
}

TEST_F(Forms, FormWithAButtonAndLabelsIsPlacedAndShownAsAsked) {
    TWidget* Form = Make(TWidgetKind::Form, 1);
    SetWidgetText(Form, Cp1251("F_Main"));
    SetWidgetGeometry(Form, 120, 90, 312, 212);
    TWidget* Button = Child(TWidgetKind::Button, 2, Form, 10, 20, 75, 25);
    TWidget* Label1 = Child(TWidgetKind::Label, 3, Form, 10, 60, 65, 17);
    TWidget* Label2 = Child(TWidgetKind::Label, 4, Form, 100, 60, 120, 30);
    EXPECT_FALSE(IsWindowVisible(WindowOf(Form)));
    EXPECT_FALSE(IsWidgetVisible(Button));

    SetWidgetVisible(Form, true);
    ActivateWindow(Form);
    Pump();

    const HWND Window = WindowOf(Form);
    EXPECT_TRUE(IsWindowVisible(Window));
    EXPECT_EQ(TextOf(Window), L"F_Main");
    EXPECT_EQ(GetAncestor(Window, GA_PARENT), GetDesktopWindow());
    // Left and Top place the frame; the client area has the size asked for.
    const RECT Outer = PlaceOf(Window);
    EXPECT_EQ(Outer.left, 120);
    EXPECT_EQ(Outer.top, 90);
    const SIZE Client = ClientSizeOf(Window);
    EXPECT_EQ(Client.cx, 312);
    EXPECT_EQ(Client.cy, 212);
    EXPECT_GT(Outer.bottom - Outer.top, 212) << "a sizeable window has a frame and a caption";

    EXPECT_EQ(ClassOf(WindowOf(Button)), L"Button");
    struct TPlaced {
        TWidget* Widget;
        RECT Expected;
    };
    for (const TPlaced& Case : {TPlaced{Button, {10, 20, 85, 45}}, TPlaced{Label1, {10, 60, 75, 77}},
                                TPlaced{Label2, {100, 60, 220, 90}}}) {
        const HWND Control = WindowOf(Case.Widget);
        EXPECT_EQ(GetParent(Control), Window);
        EXPECT_TRUE(IsWindowVisible(Control));
        EXPECT_TRUE(IsWidgetVisible(Case.Widget));
        const RECT Place = PlaceOf(Control);
        EXPECT_EQ(Place.left, Case.Expected.left);
        EXPECT_EQ(Place.top, Case.Expected.top);
        EXPECT_EQ(Place.right, Case.Expected.right);
        EXPECT_EQ(Place.bottom, Case.Expected.bottom);
    }
}

// Each frame keeps the client area that the form asks for, also when the
// border changes under a window already placed.
TEST_F(Forms, EveryBorderKeepsTheClientAreaAsked) {
    struct TCase {
        TBorder Border;
        bool Caption, Sizeable, Tool;
    };
    for (const TCase& Case : {TCase{TBorder::Sizeable, true, true, false}, TCase{TBorder::Fixed, true, false, false},
                              TCase{TBorder::None, false, false, false}, TCase{TBorder::Tool, true, false, true},
                              TCase{TBorder::SizeableTool, true, true, true}}) {
        TWidget* Form = ShownForm(1, 30, 40, 200, 150);
        SetWindowBorder(Form, Case.Border);
        SetWidgetGeometry(Form, 30, 40, 250, 120);
        Pump();
        const HWND Window = WindowOf(Form);
        const LONG_PTR Style = GetWindowLongPtrW(Window, GWL_STYLE);
        const LONG_PTR Extended = GetWindowLongPtrW(Window, GWL_EXSTYLE);
        const int Border = static_cast<int>(Case.Border);
        EXPECT_EQ((Style & WS_CAPTION) == WS_CAPTION, Case.Caption) << Border;
        EXPECT_EQ((Style & WS_THICKFRAME) != 0, Case.Sizeable) << Border;
        EXPECT_EQ((Extended & WS_EX_TOOLWINDOW) != 0, Case.Tool) << Border;
        const SIZE Client = ClientSizeOf(Window);
        EXPECT_EQ(Client.cx, 250) << Border;
        EXPECT_EQ(Client.cy, 120) << Border;
        EXPECT_EQ(PlaceOf(Window).left, 30) << Border;
        if (Case.Border == TBorder::None) {
            const RECT Outer = PlaceOf(Window);
            EXPECT_EQ(Outer.right - Outer.left, 250);
            EXPECT_EQ(Outer.bottom - Outer.top, 120);
        }
        Destroy(Form);
    }
}

// Code page 1251 bytes reach the windows as the UTF-16 of the same
// characters, whatever the system's own code page.
TEST_F(Forms, TextsInCodePage1251ReadBackAsTheirUnicode) {
    TWidget* Form = ShownForm(1);
    TWidget* Button = Child(TWidgetKind::Button, 2, Form, 10, 10, 120, 25);
    TWidget* Label = Child(TWidgetKind::Label, 3, Form, 10, 50, 200, 20);
    const char* Texts[] = {
        "Bt_RtBpl",
        "Привет, мир",
        "ЁЖИК ёжик Ђђ Її Єє Ґґ",
        "№ 5 — «кавычки» “quotes” € ‰ …",
        "i = 1",
        "",
    };
    for (const char* Text : Texts) {
        for (TWidget* Widget : {Form, Button, Label}) {
            SetWidgetText(Widget, Cp1251(Text));
            EXPECT_EQ(TextOf(WindowOf(Widget)), Utf16(Text)) << Text;
        }
    }
    // A byte that the code page leaves unassigned is the replacement character.
    SetWidgetText(Label, std::string("a\x98z"));
    EXPECT_EQ(TextOf(WindowOf(Label)), L"a\xFFFDz");
}

// The system's table of the code page and the class library's agree on every
// byte, so that a text shows alike on every platform; and a text read back
// from the screen is the bytes that were set.
TEST_F(Forms, EveryByteOfCodePage1251ShowsAsTheClassLibraryReadsIt) {
    TWidget* Form = ShownForm(1);
    SetWidgetName(Form, Cp1251("F_Bytes"));
    TWidget* Label = Child(TWidgetKind::Label, 2, Form, 10, 10, 200, 20);
    SetWidgetName(Label, Cp1251("Lb_Bytes"));
    for (int Byte = 1; Byte < 256; ++Byte) {
        const std::string Text{'<', static_cast<char>(Byte), '>'};
        SetWidgetText(Label, Text);
        const std::u16string Expected = Vcl::Cp1251ToUtf16(Text);
        EXPECT_EQ(TextOf(WindowOf(Label)), std::wstring(Expected.begin(), Expected.end())) << "byte " << Byte;
        TShownWidget Shown;
        ASSERT_TRUE(ShownWidget("F_Bytes", "Lb_Bytes", Shown));
        EXPECT_EQ(Shown.Text, Vcl::Cp1251ToUtf8(Text)) << "byte " << Byte;
    }
}

// The realized font of each look: the face as asked for, Cyrillic letters in
// it, and the height in the class library's sense, which is a LOGFONT's.
TEST_F(Forms, FontsAreMadeAsAskedAndShowCyrillic) {
    TWidget* Form = ShownForm(1);
    TWidget* Button = Child(TWidgetKind::Button, 2, Form, 10, 10, 120, 25);
    TWidget* Label = Child(TWidgetKind::Label, 3, Form, 10, 50, 200, 40);
    SetWidgetName(Form, Cp1251("F_Fonts"));
    SetWidgetName(Button, Cp1251("Bt_Font"));
    struct TCase {
        TFontSpec Font;
        int CharacterHeight;  // 0: a positive Height is the height of the whole line
    };
    std::vector<TCase> Cases = {
        {{"MS Sans Serif", -11}, 11},
        {{"MS Sans Serif", -13, true}, 13},
        {{"Tahoma", -16, false, true}, 16},
        {{"Courier New", -12, false, false, false, false, true}, 12},
        {{"MS Sans Serif", 20}, 0},
        {{"No Such Family At All", -14, false, false, true, true}, 14},
    };
    for (const TCase& Case : Cases) {
        for (TWidget* Widget : {Button, Label}) {
            SetWidgetFont(Widget, Case.Font, 0x0000FF);
            const HWND Window = WindowOf(Widget);
            const auto Font = reinterpret_cast<HFONT>(SendMessageW(Window, WM_GETFONT, 0, 0));
            ASSERT_NE(Font, nullptr);
            LOGFONTW Asked{};
            ASSERT_EQ(GetObjectW(Font, sizeof Asked, &Asked), static_cast<int>(sizeof Asked));
            EXPECT_EQ(std::wstring(Asked.lfFaceName), Utf16(Case.Font.Family.c_str()));
            EXPECT_EQ(Asked.lfHeight, Case.Font.Height);
            EXPECT_EQ(Asked.lfCharSet, RUSSIAN_CHARSET);

            const HDC Dc = GetDC(Window);
            const HGDIOBJ Was = SelectObject(Dc, Font);
            TEXTMETRICW Metrics{};
            GetTextMetricsW(Dc, &Metrics);
            wchar_t Face[LF_FACESIZE] = {};
            GetTextFaceW(Dc, LF_FACESIZE, Face);
            const std::wstring Cyrillic = Utf16("Привет ЁЖ ёж");
            std::vector<WORD> Glyphs(Cyrillic.size());
            GetGlyphIndicesW(Dc, Cyrillic.c_str(), static_cast<int>(Cyrillic.size()), Glyphs.data(),
                             GGI_MARK_NONEXISTING_GLYPHS);
            SelectObject(Dc, Was);
            ReleaseDC(Window, Dc);
            const std::string What = Case.Font.Family + " " + std::to_string(Case.Font.Height) + ", shown in " +
                                     BytesOf(Face);
            for (const WORD Glyph : Glyphs) EXPECT_NE(Glyph, 0xFFFF) << What;
            if (Case.CharacterHeight) {
                // The mapper scales the face that it found to that em; its metrics, rounded one by one,
                // may give a pixel less (Wine's Liberation Sans Italic for Tahoma at 16 gives 15).
                EXPECT_NEAR(Metrics.tmHeight - Metrics.tmInternalLeading, Case.CharacterHeight, 1) << What;
            } else {
                EXPECT_EQ(Metrics.tmHeight, Case.Font.Height) << What;
            }
            EXPECT_EQ(Metrics.tmWeight >= FW_BOLD, Case.Font.Bold) << What;
            EXPECT_EQ(Metrics.tmItalic != 0, Case.Font.Italic) << What;
            EXPECT_EQ(Metrics.tmUnderlined != 0, Case.Font.Underline) << What;
            EXPECT_EQ(Metrics.tmStruckOut != 0, Case.Font.StrikeOut) << What;
            // TMPF_FIXED_PITCH is set for a font that is not of fixed pitch.
            if (Case.Font.FixedPitch) {
                EXPECT_EQ(Metrics.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << What;
            }
        }
        // The look from outside the program's code, as the screen tests read it.
        TShownFont Shown;
        ASSERT_TRUE(ShownFont("F_Fonts", "Bt_Font", Shown));
        EXPECT_EQ(Shown.Family, Case.Font.Family);
        EXPECT_FALSE(Shown.ResolvedFamily.empty());
        EXPECT_EQ(Shown.Bold, Case.Font.Bold);
        EXPECT_EQ(Shown.Italic, Case.Font.Italic);
        if (Case.CharacterHeight) {
            EXPECT_EQ(Shown.PixelSize, Case.CharacterHeight);
            EXPECT_NEAR(Shown.ResolvedPixelSize, Case.CharacterHeight, 1);
        }
    }
    TShownFont Shown;
    EXPECT_FALSE(ShownFont("F_Fonts", "Bt_None", Shown));
    EXPECT_FALSE(ShownFont("F_None", "Bt_Font", Shown));
}

// MeasureText measures as gdi32 draws: one line as wide as its extent, as
// high as a line of the font; lines broken at "\n", or at blanks to fit.
TEST_F(Forms, TextIsMeasuredAsItIsDrawn) {
    const TFontSpec Font{"MS Sans Serif", -11};
    const HDC Dc = CreateCompatibleDC(nullptr);
    LOGFONTW Asked{};
    Asked.lfHeight = -11;
    Asked.lfCharSet = RUSSIAN_CHARSET;
    std::wcscpy(Asked.lfFaceName, L"MS Sans Serif");
    const HFONT Own = CreateFontIndirectW(&Asked);
    const HGDIOBJ Was = SelectObject(Dc, Own);
    TEXTMETRICW Metrics{};
    GetTextMetricsW(Dc, &Metrics);
    const auto Extent = [Dc](const char* Utf8) {
        const std::wstring Text = Utf16(Utf8);
        SIZE Size{};
        GetTextExtentPoint32W(Dc, Text.c_str(), static_cast<int>(Text.size()), &Size);
        return Size.cx;
    };

    int Width = 0, Height = 0;
    MeasureText(Font, Cp1251("Привет, мир"), 0, Width, Height);
    EXPECT_EQ(Width, Extent("Привет, мир"));
    EXPECT_EQ(Height, Metrics.tmHeight);

    MeasureText(Font, Cp1251("short\nthe longer line"), 0, Width, Height);
    EXPECT_EQ(Width, Extent("the longer line"));
    EXPECT_EQ(Height, 2 * Metrics.tmHeight);

    const int Wrap = Extent("one two") + 2;
    MeasureText(Font, Cp1251("one two three four"), Wrap, Width, Height);
    EXPECT_LE(Width, Wrap);
    EXPECT_GE(Height, 2 * Metrics.tmHeight);

    SelectObject(Dc, Was);
    DeleteObject(Own);
    DeleteDC(Dc);
}

COLORREF PixelOf(HDC Dc, int X, int Y) { return GetPixel(Dc, X, Y) & 0xFFFFFF; }

// Whatever a widget draws, through its own painting (WM_PRINTCLIENT), into a
// bitmap of its size: background first, then its text.
struct TDrawn {
    HDC Dc;
    HBITMAP Bitmap;
    HGDIOBJ Was;
    explicit TDrawn(HWND Window) {
        const SIZE Size = ClientSizeOf(Window);
        const HDC Screen = GetDC(nullptr);
        Dc = CreateCompatibleDC(Screen);
        Bitmap = CreateCompatibleBitmap(Screen, Size.cx, Size.cy);
        ReleaseDC(nullptr, Screen);
        Was = SelectObject(Dc, Bitmap);
        SendMessageW(Window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Dc), PRF_ERASEBKGND | PRF_CLIENT);
    }
    ~TDrawn() {
        SelectObject(Dc, Was);
        DeleteObject(Bitmap);
        DeleteDC(Dc);
    }
    int Count(COLORREF Color, int Width, int Height) const {
        int Found = 0;
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) Found += PixelOf(Dc, X, Y) == Color;
        return Found;
    }
};

// A label lies on its parent's background unless it fills its own, and
// draws its text in the font's colour; so does a plain graphic control.
TEST_F(Forms, LabelsShowTheirParentsBackgroundAndTheirTextColour) {
    constexpr COLORREF Green = RGB(0, 160, 0), Yellow = RGB(255, 255, 0), Red = RGB(255, 0, 0);
    TWidget* Form = ShownForm(1);
    SetWidgetBackground(Form, true, static_cast<int>(Green));
    TWidget* Panel = Child(TWidgetKind::Container, 2, Form, 5, 5, 250, 150);
    SetWidgetBackground(Panel, false, 0);  // as its parent
    TWidget* Label = Child(TWidgetKind::Label, 3, Panel, 10, 10, 120, 30);
    SetWidgetFont(Label, TFontSpec{"MS Sans Serif", -20, true}, static_cast<int>(Red));
    SetWidgetText(Label, Cp1251("Ж Ж Ж"));
    TWidget* Graphic = Child(TWidgetKind::Graphic, 4, Panel, 150, 10, 40, 40);
    Pump();
    {
        const TDrawn Drawn(WindowOf(Label));
        EXPECT_EQ(PixelOf(Drawn.Dc, 119, 29), Green);
        EXPECT_GT(Drawn.Count(Red, 120, 30), 20) << "the text in the font's colour";
        const TDrawn Plain(WindowOf(Graphic));
        EXPECT_EQ(Plain.Count(Green, 40, 40), 40 * 40);
    }
    SetWidgetBackground(Label, true, static_cast<int>(Yellow));
    {
        const TDrawn Drawn(WindowOf(Label));
        EXPECT_EQ(PixelOf(Drawn.Dc, 119, 29), Yellow);
        EXPECT_EQ(Drawn.Count(Green, 120, 30), 0);
    }
    // Right and bottom: the text moves to the far corner.
    SetLabelLayout(Label, THorizontal::Right, TVertical::Bottom, false);
    SetWidgetBackground(Label, false, 0);
    {
        const TDrawn Drawn(WindowOf(Label));
        EXPECT_EQ(Drawn.Count(Red, 40, 10), 0) << "nothing at the top left";
        EXPECT_GT(Drawn.Count(Red, 120, 30), 20);
    }
}

// Graphic widgets lie below their windowed siblings, whatever the order of
// creation or of BringWidgetToFront.
TEST_F(Forms, GraphicWidgetsStayBelowWindowedSiblings) {
    TWidget* Form = ShownForm(1);
    TWidget* Button1 = Child(TWidgetKind::Button, 2, Form, 10, 10, 100, 40);
    TWidget* Label = Child(TWidgetKind::Label, 3, Form, 50, 20, 100, 40);
    TWidget* Panel = Child(TWidgetKind::Container, 4, Form, 200, 10, 50, 50);
    TWidget* Graphic = Child(TWidgetKind::Graphic, 5, Form, 0, 0, 20, 20);
    BringWidgetToFront(Label);
    BringWidgetToFront(Graphic);
    BringWidgetToFront(Button1);
    const auto Below = [&Form](TWidget* Upper, TWidget* Lower) {
        for (HWND W = GetWindow(WindowOf(Upper), GW_HWNDNEXT); W; W = GetWindow(W, GW_HWNDNEXT))
            if (W == WindowOf(Lower)) return true;
        return false;
    };
    for (TWidget* Windowed : {Button1, Panel})
        for (TWidget* Graphic1 : {Label, Graphic}) EXPECT_TRUE(Below(Windowed, Graphic1));
    EXPECT_TRUE(Below(Graphic, Label)) << "the graphic brought to the front lies above the other";
    EXPECT_TRUE(Below(Button1, Panel)) << "the windowed one brought to the front lies above the other";
}

// The events of the topmost child widget at a point of the parent's client area.
TEST_F(Forms, WidgetEventsAtFindsTheTopmostVisibleChild) {
    TWidget* Form = ShownForm(1);
    Child(TWidgetKind::Button, 2, Form, 10, 10, 100, 40);
    Child(TWidgetKind::Label, 3, Form, 50, 20, 100, 40);  // made later, partly under the button
    TWidget* Hidden = Child(TWidgetKind::Button, 4, Form, 200, 10, 50, 50);
    SetWidgetVisible(Hidden, false);
    TWidget* Panel = Child(TWidgetKind::Container, 5, Form, 10, 100, 100, 60);
    Child(TWidgetKind::Button, 6, Panel, 5, 5, 30, 30);
    struct TCase {
        int X, Y, Control;
    };
    for (const TCase& Case : {TCase{20, 15, 2}, TCase{60, 30, 2}, TCase{140, 50, 3}, TCase{220, 30, 0},
                              TCase{280, 190, 0}, TCase{15, 110, 5}, TCase{90, 150, 5}}) {
        EXPECT_EQ(ControlOf(WidgetEventsAt(Form, Case.X, Case.Y)), Case.Control) << Case.X << "," << Case.Y;
    }
    EXPECT_EQ(ControlOf(WidgetEventsAt(Panel, 10, 10)), 6);
}

// A control's widget that goes takes the widgets of other controls inside it
// off the screen, not out of existence.
TEST_F(Forms, DestroyingAWidgetLeavesTheChildrenOfOtherControls) {
    TWidget* Form = ShownForm(1);
    TWidget* Panel = Child(TWidgetKind::Container, 2, Form, 10, 10, 200, 100);
    TWidget* Button = Child(TWidgetKind::Button, 3, Panel, 5, 5, 75, 25);
    const HWND PanelWindow = WindowOf(Panel);
    const HWND ButtonWindow = WindowOf(Button);
    Destroy(Panel);
    EXPECT_FALSE(IsWindow(PanelWindow));
    ASSERT_TRUE(IsWindow(ButtonWindow));
    EXPECT_FALSE(IsWindowVisible(ButtonWindow));
    EXPECT_FALSE(IsChild(WindowOf(Form), ButtonWindow));
    // It can be given a parent again.
    SetWidgetParent(Button, Form);
    SetWidgetVisible(Button, true);
    EXPECT_EQ(GetParent(ButtonWindow), WindowOf(Form));
    EXPECT_TRUE(IsWindowVisible(ButtonWindow));
}

// The tip of a control, on the system's tooltip control.
TEST_F(Forms, ToolTipsCarryTheirText) {
    TWidget* Form = ShownForm(1);
    TWidget* Button = Child(TWidgetKind::Button, 2, Form, 10, 10, 75, 25);
    HWND ToolTips = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND Window, LPARAM Found) -> BOOL {
            wchar_t Name[32] = {};
            GetClassNameW(Window, Name, 32);
            if (std::wstring(Name) != TOOLTIPS_CLASSW) return TRUE;
            *reinterpret_cast<HWND*>(Found) = Window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&ToolTips));
    ASSERT_NE(ToolTips, nullptr);
    const auto TipOf = [ToolTips](HWND Tool, std::wstring& Text) {
        wchar_t Buffer[256] = {};
        TTTOOLINFOW Info{};
        Info.cbSize = TTTOOLINFOW_V2_SIZE;
        Info.hwnd = Tool;
        Info.uId = reinterpret_cast<UINT_PTR>(Tool);
        Info.lpszText = Buffer;
        if (!SendMessageW(ToolTips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&Info))) return false;
        SendMessageW(ToolTips, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&Info));
        Text = Buffer;
        return true;
    };
    std::wstring Tip;
    EXPECT_FALSE(TipOf(WindowOf(Button), Tip));
    SetWidgetToolTip(Button, Cp1251("Подсказка"));
    ASSERT_TRUE(TipOf(WindowOf(Button), Tip));
    EXPECT_EQ(Tip, Utf16("Подсказка"));
    SetWidgetToolTip(Button, Cp1251("Other tip"));
    ASSERT_TRUE(TipOf(WindowOf(Button), Tip));
    EXPECT_EQ(Tip, L"Other tip");
    SetWidgetToolTip(Button, Cp1251(""));
    EXPECT_FALSE(TipOf(WindowOf(Button), Tip));
}

}  // namespace

}  // namespace Win32Testing
