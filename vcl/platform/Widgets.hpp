// The window system behind the controls, as the portable units see it: no Qt
// type appears here. Widgets.cpp implements it with Qt Widgets. Texts are code
// page 1251 on this side; the conversion to Unicode happens behind it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "System.hpp"

namespace Controls {
class TControl;
}

namespace Vcl {
struct TIconImage;
}

namespace Vcl::Platform {

// The widget behind one control. It knows its control until DestroyWidget
// detaches it, and reports to it through TWidgetBridge.
class TWidget;

enum class TWidgetKind : int {
    Form,       // a top-level window
    Button,     // a push button
    Label,      // a text on its parent's background
    Container,  // a windowed control that holds others
    Graphic,    // a plain control without a window of its own
};

struct TFontSpec {
    std::string Family;  // UTF-8
    int Height = -11;    // as TFont::Height
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    bool FixedPitch = false;
};

// Graphic widgets (Label, Graphic) always lie below their windowed siblings,
// whatever the order of creation.
TWidget* CreateWidget(TWidgetKind Kind, Controls::TControl* Control);
// Detaches the widget from its control and deletes it at once, with any child
// widget of another control left unparented rather than deleted.
void DestroyWidget(TWidget* Widget) noexcept;

void SetWidgetParent(TWidget* Widget, TWidget* Parent);
// For a window: Left/Top place its frame, Width/Height are the client area.
void SetWidgetGeometry(TWidget* Widget, int Left, int Top, int Width, int Height);
void SetWidgetVisible(TWidget* Widget, bool Visible);
bool IsWidgetVisible(const TWidget* Widget);  // on the screen, with its ancestors
void SetWidgetEnabled(TWidget* Widget, bool Enabled);
// A window's title, a button's or a label's text.
void SetWidgetText(TWidget* Widget, const System::AnsiString& Text);
void SetWidgetName(TWidget* Widget, const System::AnsiString& Name);
void SetWidgetFont(TWidget* Widget, const TFontSpec& Font, int TextColor);
// Color is 0x00BBGGRR; without Fill the parent shows through.
void SetWidgetBackground(TWidget* Widget, bool Fill, int Color);
void SetWidgetToolTip(TWidget* Widget, const System::AnsiString& Tip);
void SetWidgetTabStop(TWidget* Widget, bool TabStop);
// Keyboard focus passes through the widgets in this order.
void SetTabChain(const std::vector<TWidget*>& Chain);
void BringWidgetToFront(TWidget* Widget);
// The control whose widget is topmost at this point of the parent's client
// area, or null.
Controls::TControl* ControlAt(TWidget* Parent, int X, int Y);

enum class THorizontal { Left, Right, Center };
enum class TVertical { Top, Center, Bottom };
void SetLabelLayout(TWidget* Label, THorizontal Horizontal, TVertical Vertical, bool WordWrap);
// The size that Text takes in Font; with WrapWidth > 0 broken into lines at
// word boundaries to fit that width. Lines are separated by "\n".
void MeasureText(const TFontSpec& Font, const System::AnsiString& Text, int WrapWidth, int& Width, int& Height);

enum class TBorder { Sizeable, Fixed, None, Tool, SizeableTool };
void SetWindowBorder(TWidget* Window, TBorder Border);
// Application-modal while shown.
void SetWindowModal(TWidget* Window, bool Modal);
void ActivateWindow(TWidget* Window);

// The size of the primary screen.
void ScreenSize(int& Width, int& Height);
// The colour (0x00BBGGRR) of system colour Index in the palette; false when
// there is no palette yet or no such index.
bool SystemColor(int Index, int& Color);

// Input as a user gives it, delivered through the window system's own path.
// A left click in the middle of the widget; false when it is not on the
// screen or not enabled.
bool ClickWidget(TWidget* Widget);
// The close box of a window.
void RequestClose(TWidget* Window);
// The window manager resizing a window's client area.
void ResizeWindow(TWidget* Window, int Width, int Height);

// The application object of the window system. Start refuses with a
// Sysutils::Exception when there is no display to show windows on.
void StartApplication();
void StopApplication() noexcept;
bool ApplicationStarted() noexcept;
void SetApplicationIcon(const TIconImage& Icon);
void ProcessEvents();

// A nested event loop, run until Quit.
class TEventLoop {
public:
    TEventLoop();
    ~TEventLoop();
    TEventLoop(const TEventLoop&) = delete;
    TEventLoop& operator=(const TEventLoop&) = delete;
    void Run();
    void Quit();

private:
    struct TImpl;
    TImpl* Impl;
};

// Runs Call from the event loop soon, unless the widget is gone by then.
void QueueCall(TWidget* Context, std::function<void()> Call);

// An application-modal message box with an OK button: returns when it is
// dismissed. Text lines are separated by "\n".
void RunMessageBox(const System::AnsiString& Title, const System::AnsiString& Text);
// The innermost message box that RunMessageBox has open.
bool MessageBoxOpen() noexcept;
System::AnsiString MessageBoxText();
System::AnsiString MessageBoxTitle();
// Presses its OK button; false when none is open.
bool CloseMessageBox();

// What the widgets report to their controls; implemented by the portable
// units. None of these lets an exception out.
class TWidgetBridge {
public:
    static void Clicked(Controls::TControl* Control) noexcept;
    // A window's client area was resized by the window system.
    static void Resized(Controls::TControl* Control, int Width, int Height) noexcept;
    static void CloseRequested(Controls::TControl* Control) noexcept;
};

}  // namespace Vcl::Platform
