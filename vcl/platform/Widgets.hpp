// The window system behind the controls, as the units see it: plain types
// only, no type of a unit or of a window system, so that each backend
// implements it on its own (qt/Widgets.cpp with Qt Widgets). Texts are code
// page 1251 on this side, given as std::string_view and returned as
// std::string; the conversion to what the window system shows happens behind
// it. What can fail says so in what it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vcl::Platform {

// The widget behind one control.
class TWidget;

// What a widget reports to the code that made it: the units implement it for
// their controls. None of these lets an exception out.
class TWidgetEvents {
public:
    virtual ~TWidgetEvents() = default;
    virtual void Clicked() noexcept = 0;
    // A window's client area was resized by the window system.
    virtual void Resized(int Width, int Height) noexcept = 0;
    // The close box of a window.
    virtual void CloseRequested() noexcept = 0;
};

enum class TWidgetKind : int {
    Form,       // a top-level window
    Button,     // a push button
    Label,      // a text on its parent's background
    Container,  // a windowed control that holds others
    Graphic,    // a plain control without a window of its own
};

struct TFontSpec {
    std::string Family;  // as TFont::Name
    int Height = -11;    // as TFont::Height
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    bool FixedPitch = false;
};

// Graphic widgets (Label, Graphic) always lie below their windowed siblings,
// whatever the order of creation. The widget owns Events and reports to them
// until it is destroyed.
TWidget* CreateWidget(TWidgetKind Kind, std::unique_ptr<TWidgetEvents> Events);
// Deletes the widget and its events at once, reporting nothing more, with any
// child widget of another control left unparented rather than deleted.
void DestroyWidget(TWidget* Widget) noexcept;

void SetWidgetParent(TWidget* Widget, TWidget* Parent);
// For a window: Left/Top place its frame, Width/Height are the client area.
void SetWidgetGeometry(TWidget* Widget, int Left, int Top, int Width, int Height);
void SetWidgetVisible(TWidget* Widget, bool Visible);
bool IsWidgetVisible(const TWidget* Widget);  // on the screen, with its ancestors
void SetWidgetEnabled(TWidget* Widget, bool Enabled);
// A window's title, a button's or a label's text.
void SetWidgetText(TWidget* Widget, std::string_view Text);
void SetWidgetName(TWidget* Widget, std::string_view Name);
void SetWidgetFont(TWidget* Widget, const TFontSpec& Font, int TextColor);
// Color is 0x00BBGGRR; without Fill the parent shows through.
void SetWidgetBackground(TWidget* Widget, bool Fill, int Color);
void SetWidgetToolTip(TWidget* Widget, std::string_view Tip);
void SetWidgetTabStop(TWidget* Widget, bool TabStop);
// Keyboard focus passes through the widgets in this order.
void SetTabChain(const std::vector<TWidget*>& Chain);
void BringWidgetToFront(TWidget* Widget);
// The events of the child widget that is topmost at this point of the
// parent's client area, or null.
TWidgetEvents* WidgetEventsAt(TWidget* Parent, int X, int Y);

enum class THorizontal { Left, Right, Center };
enum class TVertical { Top, Center, Bottom };
void SetLabelLayout(TWidget* Label, THorizontal Horizontal, TVertical Vertical, bool WordWrap);
// The size that Text takes in Font; with WrapWidth > 0 broken into lines at
// word boundaries to fit that width. Lines are separated by "\n".
void MeasureText(const TFontSpec& Font, std::string_view Text, int WrapWidth, int& Width, int& Height);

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

// The application object of the window system. Start returns an empty text
// when it exists, made now or before; else why it cannot be made (there is no
// display to show windows on), and nothing is made.
[[nodiscard]] std::string StartApplication();
void StopApplication() noexcept;
bool ApplicationStarted() noexcept;
// The icon of every window that has none of its own: Width by Height words
// 0xAARRGGBB, rows from the top. Pixels of another count than Width times
// Height, or an image larger than 1024 by 1024, are ignored.
void SetApplicationIcon(int Width, int Height, std::span<const std::uint32_t> Pixels);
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
void RunMessageBox(std::string_view Title, std::string_view Text);
// The innermost message box that RunMessageBox has open: its text (lines
// separated by "\n") and title, empty when none is open.
bool MessageBoxOpen() noexcept;
std::string MessageBoxText();
std::string MessageBoxTitle();
// Presses its OK button; false when none is open.
bool CloseMessageBox();

}  // namespace Vcl::Platform
