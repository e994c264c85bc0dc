// What the files of the Win32 window system share: the record behind each
// widget, the windows of the application object, and the fonts made so far.
#pragma once

#include <windows.h>

#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Widgets.hpp"

namespace Vcl::Platform {

// One window of user32: a form is a top-level window of its own class, a
// button a BUTTON, every other kind a child window of a class of ours.
class TWidget {
public:
    TWidget(TWidgetKind Kind, std::unique_ptr<TWidgetEvents> Events) : Kind(Kind), Events(std::move(Events)) {}
    bool Graphic() const noexcept { return Kind == TWidgetKind::Label || Kind == TWidgetKind::Graphic; }
    bool Window() const noexcept { return Kind == TWidgetKind::Form; }

    const TWidgetKind Kind;
    // Null while its window is made and once the widget is being destroyed.
    std::unique_ptr<TWidgetEvents> Events;
    HWND Handle = nullptr;        // null once the window is gone
    std::wstring Name;            // read by ScreenLook through the window's property
    HFONT Font = nullptr;         // one of the session's fonts
    COLORREF TextColor = 0;
    bool Fill = false;  // else the parent's background shows
    HBRUSH Background = nullptr;
    int TabIndex = INT_MAX;  // the place in its parent's tab chain
    std::wstring Tip;
    // Labels.
    UINT TextFormat = DT_LEFT;
    TVertical Vertical = TVertical::Top;
    // Forms.
    TBorder Border = TBorder::Sizeable;
    bool Modal = false;
    bool Blocking = false;     // modal and shown: the other windows take no input
    bool WantEnabled = true;   // as the control asks; a blocked window stays disabled
    int BlockedBy = 0;         // modal windows that block this one
    std::vector<TWidget*> Blocked;  // the forms this one blocks
    std::vector<HWND> BlockedOthers;  // windows of the thread that are none of ours
    HWND ActiveBefore = nullptr;
    HWND LastFocus = nullptr;  // the child that had the focus when the window was last active
    WNDPROC ButtonProc = nullptr;  // a button's own procedure, which ours calls on
};

namespace Win32 {

// The application object: the windows that the window system's own work
// needs, and what the widgets share.
struct TSession {
    HINSTANCE Instance = nullptr;
    ATOM FormClass = 0, ControlClass = 0, HostClass = 0, CallsClass = 0;
    ATOM WidgetProperty = 0;
    // Where the windows of controls without a parent wait: user32 has no
    // child window without a parent.
    HWND Host = nullptr;
    // Receives the queued calls.
    HWND Calls = nullptr;
    HWND ToolTips = nullptr;
    HICON Icon = nullptr;
    struct TQueuedCall {
        TWidget* Context;
        std::function<void()> Call;
    };
    std::deque<TQueuedCall> Queued;
    std::vector<TWidget*> Forms;
    std::vector<TWidget*> OpenModals;  // shown modal windows, innermost last
};

extern TSession* Session;

constexpr UINT RunQueuedCall = WM_APP + 1;
constexpr UINT_PTR DrainTimer = 1;

TWidget* WidgetOfWindow(HWND Window) noexcept;
HFONT FontOf(const TFontSpec& Font);
// Runs the first queued call, if any.
void RunFirstQueuedCall() noexcept;
// What a window procedure must not let out: reported, then dropped.
void ReportEscapedException(const char* Where) noexcept;
LRESULT CALLBACK WidgetProcedure(HWND Window, UINT Message, WPARAM W, LPARAM L);
LRESULT CALLBACK CallsProcedure(HWND Window, UINT Message, WPARAM W, LPARAM L);
void DestroyFonts() noexcept;
// The module that holds this code, whose window classes are its own.
HINSTANCE ThisModule() noexcept;

}  // namespace Win32

}  // namespace Vcl::Platform
