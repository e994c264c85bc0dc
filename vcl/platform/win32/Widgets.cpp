// The widgets behind the controls, with user32 and gdi32: a form is a
// top-level window, a button a BUTTON, a label, a container and a plain
// graphic control child windows of a class of ours. Texts reach the W
// functions in UTF-16, so that code page 1251 shows right whatever the
// system's code page. What the windows report goes to each widget's events
// from the window procedures, which let no exception out.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/Widgets.hpp"
#include "platform/win32/ScreenText.hpp"
#include "platform/win32/WidgetWindows.hpp"
#include "platform/win32/WindowMarks.hpp"

namespace Vcl::Platform {

using namespace Win32;

namespace Win32 {

// The one session that the functions here share. A record and its window refer to each other:
// MakeWindow ties them, the window's property leads a procedure from an HWND back to its TWidget,
// and Forget undoes the tie when the window dies. The setters change the window through the
// handle, while the procedures turn messages into calls on the widget's events. While this pointer
// is null, WidgetOfWindow finds nothing and CreateWidget throws.
TSession* Session = nullptr;

// The function's own address picks out the module, so code in a DLL gets the DLL's handle and not
// that of the executable. The reference count is left as it was, so callers have nothing to
// release.
HINSTANCE ThisModule() noexcept {
    HMODULE Module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &Module);
    return Module;
}

// Gives null for a null handle, for a window without the property and whenever there is no
// session, so callers must test the result. The message boxes and system windows of the thread
// come out as null here too.
TWidget* WidgetOfWindow(HWND Window) noexcept {
    if (!Session || !Window) return nullptr;
    return static_cast<TWidget*>(GetPropW(Window, MAKEINTATOM(Session->WidgetProperty)));
}

void ReportEscapedException(const char* Where) noexcept {
    try {
        // Rethrows the exception being handled to learn its type. This must therefore be called
        // from inside a catch block: with no exception in flight, a bare throw ends the process.
        throw;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "An exception left %s: %s\n", Where, E.what());
    } catch (...) {
        std::fprintf(stderr, "An exception left %s\n", Where);
    }
}

}  // namespace Win32

namespace {

// The BUTTON class's own procedure, which every button's procedure calls on.
WNDPROC ButtonClassProcedure = nullptr;

// IsWindowEnabled tells of one window alone, so a button in a disabled container still counts as
// enabled by itself. The climb asks each parent in turn and stops after the first window that is
// not a child, which is the form.
bool EnabledWithAncestors(HWND Window) {
    for (; Window; Window = GetAncestor(Window, GA_PARENT)) {
        if (!IsWindowEnabled(Window)) return false;
        if (!(GetWindowLongPtrW(Window, GWL_STYLE) & WS_CHILD)) break;
    }
    return true;
}

DWORD FrameStyle(TBorder Border) {
    switch (Border) {
    case TBorder::Sizeable: return WS_OVERLAPPEDWINDOW;
    case TBorder::Fixed: return WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    case TBorder::None: return WS_POPUP;
    case TBorder::Tool: return WS_CAPTION | WS_SYSMENU;
    case TBorder::SizeableTool: return WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    }
    // Reached when the value is none of the enumerators: such a border is treated as a sizeable
    // one.
    return WS_OVERLAPPEDWINDOW;
}

// The bits that SetWindowBorder clears before it sets new ones. They must cover whatever
// FrameStyle can return, or a bit of the old border would survive the change.
constexpr DWORD FrameStyles = WS_OVERLAPPEDWINDOW | WS_POPUP;

bool Tool(TBorder Border) { return Border == TBorder::Tool || Border == TBorder::SizeableTool; }

bool FixedSize(TBorder Border) { return Border == TBorder::Fixed || Border == TBorder::Tool; }

// The outer size of a window whose client area is Width by Height.
SIZE OuterSize(HWND Window, int Width, int Height) {
    // Negative sizes count as zero. The frame is worked out from the window's present styles, so a
    // caller that changes the border must set the styles first. The FALSE below says that the
    // window has no menu bar.
    RECT Box{0, 0, std::max(Width, 0), std::max(Height, 0)};
    AdjustWindowRectEx(&Box, static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_EXSTYLE)));
    return SIZE{Box.right - Box.left, Box.bottom - Box.top};
}

// ------------------------------------------------------------ modal windows

void ApplyEnabled(TWidget* Form) {
    // The one place where a form's enabled state is set from its two causes, the control's own
    // wish and the count of modal windows over it. Code that changes either must call this after,
    // or the window keeps its old state.
    if (Form->Handle) EnableWindow(Form->Handle, Form->WantEnabled && Form->BlockedBy == 0);
}

// Takes back a single block: one entry leaves the list and the count falls by one with it. If
// Modal does not block Form nothing changes, so the count cannot drop below what the lists hold.
void Release(TWidget* Modal, TWidget* Form) {
    auto& Blocked = Modal->Blocked;
    const auto Found = std::find(Blocked.begin(), Blocked.end(), Form);
    if (Found == Blocked.end()) return;
    Blocked.erase(Found);
    --Form->BlockedBy;
    ApplyEnabled(Form);
}

// The other windows of the application take no input while Modal is shown;
// a modal window shown over another is the one that takes it.
void Block(TWidget* Modal) {
    // BlockedBy counts the entries that name a form in the Blocked lists. Take forms A, B and C.
    // Showing B as modal gives A and C a count of 1. Showing C as modal over it first releases C
    // from B, back to 0, then raises A to 2 and B to 1, so C alone takes input.
    Modal->Blocking = true;
    SetPropW(Modal->Handle, ModalMark, Modal->Handle);
    // Remembered before any window is disabled, so that SetWidgetVisible can hand the activation
    // back to it when this one is hidden.
    Modal->ActiveBefore = GetActiveWindow();
    // Must come before Modal joins OpenModals. Without the release a modal window opened over
    // another would stay disabled by the one beneath it.
    for (TWidget* Outer : Session->OpenModals) Release(Outer, Modal);
    Session->OpenModals.push_back(Modal);
    for (TWidget* Form : Session->Forms) {
        if (Form == Modal) continue;
        ++Form->BlockedBy;
        Modal->Blocked.push_back(Form);
        ApplyEnabled(Form);
    }
    // Windows of the thread that are none of ours, such as those of a component.
    std::vector<HWND> Others;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND Window, LPARAM Found) -> BOOL {
            // Only windows that are visible and enabled now are taken. One that was disabled
            // already stays out of the list, so Unblock does not enable what something else had
            // disabled.
            if (Window != Session->Host && Window != Session->ToolTips && !WidgetOfWindow(Window) &&
                IsWindowVisible(Window) && IsWindowEnabled(Window))
                reinterpret_cast<std::vector<HWND>*>(Found)->push_back(Window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Others));
    // Disabled after the enumeration has ended, because EnableWindow sends messages to the window,
    // and their handling could change the set of windows being walked.
    for (HWND Window : Others) {
        EnableWindow(Window, FALSE);
        Modal->BlockedOthers.push_back(Window);
    }
}

// Undoes Block, and the order matters: Modal leaves OpenModals first, so the last loop does not
// make it block itself. With A at 2, B at 1 and C on top, closing C leaves A at 1 and B at 0, and
// then B blocks C, whose count becomes 1.
void Unblock(TWidget* Modal) {
    Modal->Blocking = false;
    if (Modal->Handle) RemovePropW(Modal->Handle, ModalMark);
    auto& Open = Session->OpenModals;
    Open.erase(std::remove(Open.begin(), Open.end(), Modal), Open.end());
    for (TWidget* Form : Modal->Blocked) {
        --Form->BlockedBy;
        ApplyEnabled(Form);
    }
    Modal->Blocked.clear();
    // Windows of others may have been destroyed in the meantime, hence the test before each is
    // enabled again.
    for (HWND Window : Modal->BlockedOthers)
        if (IsWindow(Window)) EnableWindow(Window, TRUE);
    Modal->BlockedOthers.clear();
    // No longer modal, it is one of the windows that those still shown block.
    for (TWidget* Outer : Open) {
        Outer->Blocked.push_back(Modal);
        ++Modal->BlockedBy;
    }
    ApplyEnabled(Modal);
}

// ------------------------------------------------------------ keyboard focus

// The windows that Tab passes through, in order: the tab chain of each
// parent, each control before the controls inside it.
void CollectTabStops(HWND Parent, std::vector<HWND>& Stops) {
    // Gathers the direct children that have a record, from the top of the stacking order down. The
    // sort is stable, so children with equal TabIndex, such as those still at INT_MAX, keep that
    // order and come after the ones placed by SetTabChain.
    std::vector<TWidget*> Children;
    for (HWND Child = GetWindow(Parent, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
        if (TWidget* Widget = WidgetOfWindow(Child)) Children.push_back(Widget);
    std::stable_sort(Children.begin(), Children.end(),
                     [](const TWidget* A, const TWidget* B) { return A->TabIndex < B->TabIndex; });
    for (TWidget* Child : Children) {
        // A hidden or disabled container is skipped together with all that lies inside it, since
        // the recursion below is not reached.
        if (!IsWindowVisible(Child->Handle) || !IsWindowEnabled(Child->Handle)) continue;
        if (GetWindowLongPtrW(Child->Handle, GWL_STYLE) & WS_TABSTOP) Stops.push_back(Child->Handle);
        if (Child->Kind == TWidgetKind::Container) CollectTabStops(Child->Handle, Stops);
    }
}

HWND FirstTabStop(HWND Form) {
    std::vector<HWND> Stops;
    CollectTabStops(Form, Stops);
    return Stops.empty() ? nullptr : Stops.front();
}

// Tab order is collected anew on each key press, so changes of visibility, enabling or order count
// at once. Nothing happens when the root window is not one of our forms or has no stops.
void MoveFocus(HWND From, bool Backward) {
    const HWND Form = GetAncestor(From, GA_ROOT);
    const TWidget* Root = WidgetOfWindow(Form);
    if (!Root || !Root->Window()) return;
    std::vector<HWND> Stops;
    CollectTabStops(Form, Stops);
    if (Stops.empty()) return;
    const auto Count = static_cast<std::ptrdiff_t>(Stops.size());
    const auto Found = std::find(Stops.begin(), Stops.end(), GetFocus());
    // With no stop focused, the start lies just outside the list. For three stops, forward goes
    // from -1 to 0, and backward from 3 to (3 - 1 + 3) % 3 = 2, the last. Adding Count keeps the
    // remainder from going negative: backward from 0 also gives 2.
    std::ptrdiff_t At = Found == Stops.end() ? (Backward ? Count : -1) : Found - Stops.begin();
    At = Backward ? (At - 1 + Count) % Count : (At + 1) % Count;
    SetFocus(Stops[static_cast<std::size_t>(At)]);
}

// A window that becomes active gives the focus back to the control that had
// it, or to the first in the tab order.
void FocusInside(TWidget* Form) {
    // LastFocus is a bare handle that may have outlived its control, so it is used only if it is
    // still a window inside this form, visible, and enabled with all its parents. If there is no
    // tab stop either, the form itself takes the focus.
    HWND Target = Form->LastFocus;
    if (!Target || !IsWindow(Target) || !IsChild(Form->Handle, Target) || !IsWindowVisible(Target) ||
        !EnabledWithAncestors(Target))
        Target = FirstTabStop(Form->Handle);
    SetFocus(Target ? Target : Form->Handle);
}

// ------------------------------------------------------------- painting

// Without a fill of its own a widget shows what its parent paints there.
void EraseBackground(TWidget* Widget, HDC Dc) {
    RECT Client;
    GetClientRect(Widget->Handle, &Client);
    if (Widget->Fill && Widget->Background) {
        FillRect(Dc, &Client, Widget->Background);
        return;
    }
    // A form has no parent to borrow a background from, so without a fill it gets the system's
    // button face at the end.
    const HWND Parent = Widget->Window() ? nullptr : GetParent(Widget->Handle);
    if (Parent && WidgetOfWindow(Parent)) {
        // The parent paints in its own coordinates, so the DC's origin is moved for it. For a
        // child at (10, 20) the offset is (-10, -20), and the parent's point (10, 20) lands on the
        // child's (0, 0). The parent may have no fill and do the same in turn, and the origin is
        // put back afterwards.
        POINT Origin{0, 0};
        MapWindowPoints(Widget->Handle, Parent, &Origin, 1);
        POINT Was;
        OffsetViewportOrgEx(Dc, -Origin.x, -Origin.y, &Was);
        SendMessageW(Parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(Dc), 0);
        SetViewportOrgEx(Dc, Was.x, Was.y, nullptr);
        return;
    }
    FillRect(Dc, &Client, GetSysColorBrush(COLOR_BTNFACE));
}

// Shared by DrawLabel and MeasureText, so that a measured text takes the room that it is painted
// in. An ampersand is shown as it is and tabs are expanded.
constexpr UINT TextFlags = DT_NOPREFIX | DT_EXPANDTABS;

// Into the window's own paint, or into a DC of the caller's (WM_PRINTCLIENT).
void DrawLabel(TWidget* Label, HDC Dc) {
    RECT Box;
    GetClientRect(Label->Handle, &Box);
    const std::wstring Text = WindowText(Label->Handle);
    const HGDIOBJ Was = SelectObject(Dc, Label->Font ? Label->Font : GetStockObject(DEFAULT_GUI_FONT));
    const int Mode = SetBkMode(Dc, TRANSPARENT);
    const UINT Flags = Label->TextFormat | TextFlags;
    const int Length = static_cast<int>(Text.size());
    // DrawTextW aligns several lines only from the top, so the height is measured first and the
    // top edge moved. With 40 pixels of box and 16 of text, Free is 24: centred text starts 12
    // lower, bottom text 24 lower. Text taller than the box makes Free negative and begins above
    // it.
    if (Label->Vertical != TVertical::Top) {
        RECT Needed = Box;
        DrawTextW(Dc, Text.c_str(), Length, &Needed, Flags | DT_CALCRECT);
        const int Free = (Box.bottom - Box.top) - (Needed.bottom - Needed.top);
        Box.top += Label->Vertical == TVertical::Center ? Free / 2 : Free;
    }
    if (IsWindowEnabled(Label->Handle)) {
        SetTextColor(Dc, Label->TextColor);
        DrawTextW(Dc, Text.c_str(), Length, &Box, Flags);
    } else {
        // Disabled text is embossed, as the system draws it.
        OffsetRect(&Box, 1, 1);
        SetTextColor(Dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(Dc, Text.c_str(), Length, &Box, Flags);
        OffsetRect(&Box, -1, -1);
        SetTextColor(Dc, GetSysColor(COLOR_BTNSHADOW));
        DrawTextW(Dc, Text.c_str(), Length, &Box, Flags);
    }
    SetBkMode(Dc, Mode);
    SelectObject(Dc, Was);
}

// ------------------------------------------------------ window procedures

bool InsideClient(HWND Window, LPARAM Point) {
    RECT Client;
    GetClientRect(Window, &Client);
    // The coordinates are signed: while the mouse is captured it can be released left of or above
    // the window, where 0xFFFF stands for -1. Read as unsigned, that would be 65535.
    const POINT At{static_cast<short>(LOWORD(Point)), static_cast<short>(HIWORD(Point))};
    return PtInRect(&Client, At) != FALSE;
}

// What every window of ours does, whether the record is there yet or not.
bool HandleCommon(HWND Window, UINT Message, WPARAM W, LPARAM L, LRESULT& Result) {
    switch (Message) {
    case WM_COMMAND:
        // A button sends its click to its parent, so the message arrives at the form or container
        // that holds it. BN_CLICKED is zero, the same as the code of a menu command, and the
        // window handle in L tells the two apart.
        if (HIWORD(W) == BN_CLICKED && L) {
            const TWidget* Button = WidgetOfWindow(reinterpret_cast<HWND>(L));
            // The events may go with the widget while they run: nothing of it is used after.
            if (Button && Button->Kind == TWidgetKind::Button && Button->Events) Button->Events->Clicked();
            Result = 0;
            return true;
        }
        return false;
    case WM_KEYDOWN:
        if (W != VK_TAB) return false;
        MoveFocus(Window, GetKeyState(VK_SHIFT) < 0);
        Result = 0;
        return true;
    // The key press of Tab is followed by a character message. It is swallowed too, since the
    // focus has already moved.
    case WM_CHAR:
        if (W != L'\t') return false;
        Result = 0;
        return true;
    default: return false;
    }
}

// Returns true when Result is the answer, and false to let DefWindowProcW go on with the message.
// Events can destroy the widget, so after a call to them neither Widget nor its fields may be
// touched.
bool HandleWidget(TWidget* Widget, UINT Message, WPARAM W, LPARAM L, LRESULT& Result) {
    const HWND Window = Widget->Handle;
    switch (Message) {
    case WM_ERASEBKGND:
        EraseBackground(Widget, reinterpret_cast<HDC>(W));
        Result = 1;
        return true;
    case WM_PAINT: {
        // Other kinds have nothing to draw but their background: the default handling erases it
        // through WM_ERASEBKGND and marks the window as painted. For a label, BeginPaint sends
        // that same message before the text is drawn.
        if (Widget->Kind != TWidgetKind::Label) return false;
        PAINTSTRUCT Paint;
        if (const HDC Dc = BeginPaint(Window, &Paint)) {
            DrawLabel(Widget, Dc);
            EndPaint(Window, &Paint);
        }
        Result = 0;
        return true;
    }
    case WM_PRINTCLIENT: {
        const auto Dc = reinterpret_cast<HDC>(W);
        if (L & PRF_ERASEBKGND) EraseBackground(Widget, Dc);
        if (Widget->Kind == TWidgetKind::Label) DrawLabel(Widget, Dc);
        Result = 0;
        return true;
    }
    case WM_SETTEXT:
        // The default procedure stores the text, and DrawLabel reads it back from the window, so
        // the repaint is asked for after the store.
        Result = DefWindowProcW(Window, Message, W, L);
        if (Widget->Kind == TWidgetKind::Label) InvalidateRect(Window, nullptr, TRUE);
        return true;
    case WM_ENABLE:
        if (Widget->Kind == TWidgetKind::Label) InvalidateRect(Window, nullptr, TRUE);
        return false;
    case WM_SETFONT:
        // Only the handle is kept. The font belongs to the session's set and is not deleted with
        // the widget.
        Widget->Font = reinterpret_cast<HFONT>(W);
        if (LOWORD(L)) InvalidateRect(Window, nullptr, TRUE);
        Result = 0;
        return true;
    case WM_GETFONT: Result = reinterpret_cast<LRESULT>(Widget->Font); return true;
    case WM_LBUTTONDOWN:
        // The capture brings the release of the button here even when the mouse has left the
        // window. A release outside the client area then gives no click.
        SetCapture(Window);
        Result = 0;
        return true;
    case WM_LBUTTONUP:
        if (GetCapture() == Window) ReleaseCapture();
        if (Widget->Events && InsideClient(Window, L)) Widget->Events->Clicked();
        Result = 0;
        return true;
    default: break;
    }
    if (!Widget->Window()) return false;
    switch (Message) {
    case WM_CLOSE:
        // The class library decides what closing means: the window stays until the form hides it.
        if (Widget->Events) Widget->Events->CloseRequested();
        Result = 0;
        return true;
    case WM_SIZE:
        // A minimized window has an empty client area. Reporting it would make the control lay
        // itself out at size zero.
        if (Widget->Events && W != SIZE_MINIMIZED) {
            RECT Client;
            GetClientRect(Window, &Client);
            Widget->Events->Resized(Client.right, Client.bottom);
        }
        Result = 0;
        return true;
    case WM_GETMINMAXINFO: {
        // A form is as small or as large as its control asks.
        auto* Limits = reinterpret_cast<MINMAXINFO*>(L);
        const SIZE Smallest = OuterSize(Window, 0, 0);
        Limits->ptMinTrackSize = POINT{Smallest.cx, Smallest.cy};
        Limits->ptMaxTrackSize = POINT{32767, 32767};
        Result = 0;
        return true;
    }
    case WM_ACTIVATE:
        if (HIWORD(W)) return false;  // minimized
        if (LOWORD(W) == WA_INACTIVE) {
            // While the window is losing activation the focus is still on its control, so this is
            // the moment to note it for FocusInside. A focus on the form itself is not noted, and
            // the earlier value stays.
            const HWND Focus = GetFocus();
            if (Focus && IsChild(Window, Focus)) Widget->LastFocus = Focus;
            return false;
        }
        FocusInside(Widget);
        // The message ends here because the default handling of an activation would set the focus
        // on the form itself.
        Result = 0;
        return true;
    case WM_SETFOCUS:
        FocusInside(Widget);
        Result = 0;
        return true;
    default: return false;
    }
}

// Runs at WM_NCDESTROY, whichever way the window came to its end. The properties go while the
// window still exists, and the null handle makes later setters on the record do nothing to a
// window that is gone.
void Forget(HWND Window, TWidget* Widget) {
    RemovePropW(Window, MAKEINTATOM(Session->WidgetProperty));
    for (const wchar_t* Mark : {NameMark, LayoutMark, ModalMark}) RemovePropW(Window, Mark);
    if (Widget) Widget->Handle = nullptr;
}

// Stands in front of the BUTTON class's procedure for Tab handling and for the untying at the end.
// Whatever HandleCommon does not consume goes on to the class's procedure, and so does a message
// whose handling threw.
LRESULT CALLBACK ButtonProcedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    try {
        LRESULT Result = 0;
        if (Message == WM_KEYDOWN || Message == WM_CHAR) {
            if (HandleCommon(Window, Message, W, L, Result)) return Result;
        } else if (Message == WM_NCDESTROY && Session) {
            Forget(Window, WidgetOfWindow(Window));
        }
    } catch (...) {
        ReportEscapedException("a button's window procedure");
    }
    return CallWindowProcW(ButtonClassProcedure, Window, Message, W, L);
}

}  // namespace

namespace Win32 {

LRESULT CALLBACK WidgetProcedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    try {
        // The record comes as the creation parameter and is tied to the window here, so later
        // creation messages already find it. Messages that arrive earlier, or for a window made
        // without a record, find none and get the default handling.
        if (Message == WM_NCCREATE && Session) {
            auto* Create = reinterpret_cast<CREATESTRUCTW*>(L);
            if (auto* Widget = static_cast<TWidget*>(Create->lpCreateParams)) {
                Widget->Handle = Window;
                SetPropW(Window, MAKEINTATOM(Session->WidgetProperty), Widget);
            }
        }
        LRESULT Result = 0;
        // Comes before the lookup of the record, because a click handled in there may destroy
        // widgets.
        if (HandleCommon(Window, Message, W, L, Result)) return Result;
        if (TWidget* Widget = WidgetOfWindow(Window)) {
            if (Message == WM_NCDESTROY) {
                Forget(Window, Widget);
            } else if (HandleWidget(Widget, Message, W, L, Result)) {
                return Result;
            }
        }
    } catch (...) {
        ReportEscapedException("a window procedure");
    }
    return DefWindowProcW(Window, Message, W, L);
}

}  // namespace Win32

// ------------------------------------------------------------------ widgets

namespace {

// Keeps windowed widgets above graphic ones among siblings. A windowed one goes to the very top.
// Forms, which have no parent, are left alone.
void Restack(TWidget* Widget) {
    const HWND Parent = GetParent(Widget->Handle);
    if (!Parent || Widget->Window()) return;
    constexpr UINT Flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    if (!Widget->Graphic()) {
        SetWindowPos(Widget->Handle, HWND_TOP, 0, 0, 0, 0, Flags);
        return;
    }
    // Graphic widgets lie just below the lowest windowed sibling.
    HWND LowestWindowed = nullptr;
    // The walk goes from the top down, so the last match is the lowest. With W1, W2, G1, G2 from
    // the top, where G stands for graphic, raising G2 puts it right after W2 and so above G1.
    for (HWND Sibling = GetWindow(Parent, GW_CHILD); Sibling; Sibling = GetWindow(Sibling, GW_HWNDNEXT)) {
        const TWidget* Other = WidgetOfWindow(Sibling);
        if (Other && Other != Widget && !Other->Graphic()) LowestWindowed = Sibling;
    }
    SetWindowPos(Widget->Handle, LowestWindowed ? LowestWindowed : HWND_TOP, 0, 0, 0, 0, Flags);
}

// Windows start hidden and with no size for children. Those that are not forms wait under the
// session's Host until SetWidgetParent moves them. Returns null when the window cannot be made or
// the kind is unknown.
HWND MakeWindow(TWidget* Widget) {
    const HINSTANCE Instance = Session->Instance;
    switch (Widget->Kind) {
    case TWidgetKind::Form:
        return CreateWindowExW(0, MAKEINTATOM(Session->FormClass), L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 0,
                               0, nullptr, nullptr, Instance, Widget);
    case TWidgetKind::Button: {
        const HWND Button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_CLIPSIBLINGS | BS_PUSHBUTTON, 0, 0, 0, 0,
                                            Session->Host, nullptr, Instance, nullptr);
        if (!Button) return nullptr;
        // The BUTTON class knows nothing of the record, so what WM_NCCREATE does for our own
        // classes is done by hand here, before the procedure is replaced.
        Widget->Handle = Button;
        SetPropW(Button, MAKEINTATOM(Session->WidgetProperty), Widget);
        const auto Own = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(Button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ButtonProcedure)));
        if (!ButtonClassProcedure) ButtonClassProcedure = Own;
        return Button;
    }
    case TWidgetKind::Container:
        return CreateWindowExW(0, MAKEINTATOM(Session->ControlClass), L"",
                               WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, Session->Host, nullptr,
                               Instance, Widget);
    case TWidgetKind::Label:
    case TWidgetKind::Graphic:
        return CreateWindowExW(0, MAKEINTATOM(Session->ControlClass), L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                               Session->Host, nullptr, Instance, Widget);
    }
    return nullptr;
}

void ToolTipTool(TWidget* Widget, UINT Message) {
    TTTOOLINFOW Tool{};
    // The size that the common controls of every version take, with or without a manifest.
    Tool.cbSize = TTTOOLINFOW_V2_SIZE;
    Tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    Tool.hwnd = Widget->Handle;
    Tool.uId = reinterpret_cast<UINT_PTR>(Widget->Handle);
    // Points into the record's own string. Tip must therefore hold the new text before this is
    // called to add or update the tool.
    Tool.lpszText = Widget->Tip.data();
    SendMessageW(Session->ToolTips, Message, 0, reinterpret_cast<LPARAM>(&Tool));
}

}  // namespace

TWidget* CreateWidget(TWidgetKind Kind, std::unique_ptr<TWidgetEvents> Events) {
    if (!Session) throw std::logic_error("There is no application object to make windows with");
    // The record is made without events, so that messages sent during creation reach no control
    // that is still being built. They are handed over once the window stands.
    auto* Widget = new TWidget(Kind, nullptr);
    if (!MakeWindow(Widget) || !Widget->Handle) {
        // Read before the clean-up, whose own calls could replace the error number.
        const DWORD Error = GetLastError();
        if (Widget->Handle) DestroyWindow(Widget->Handle);
        delete Widget;
        throw std::runtime_error("The window system could not make a window (error " + std::to_string(Error) + ")");
    }
    Widget->Events = std::move(Events);
    // Tells ScreenLook the same layout that a new record starts with: left, top, no wrapping.
    if (Kind == TWidgetKind::Label)
        SetPropW(Widget->Handle, LayoutMark, LayoutMarkOf(THorizontal::Left, TVertical::Top, false));
    if (Kind == TWidgetKind::Form) {
        Session->Forms.push_back(Widget);
        // A window made while a modal one is shown takes no input either.
        for (TWidget* Modal : Session->OpenModals) {
            Modal->Blocked.push_back(Widget);
            ++Widget->BlockedBy;
        }
        ApplyEnabled(Widget);
        if (Session->Icon) {
            SendMessageW(Widget->Handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Session->Icon));
            SendMessageW(Widget->Handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Session->Icon));
        }
    }
    return Widget;
}

void DestroyWidget(TWidget* Widget) noexcept {
    if (!Widget) return;
    // The events go first: the steps below send messages to the window, and none of them may reach
    // a control that is being destroyed.
    Widget->Events.reset();
    if (Session) {
        auto& Queued = Session->Queued;
        // Calls still waiting for this widget are dropped, or they would run later with a pointer
        // to a deleted record.
        Queued.erase(std::remove_if(Queued.begin(), Queued.end(),
                                    [Widget](const TSession::TQueuedCall& Q) { return Q.Context == Widget; }),
                     Queued.end());
        if (Widget->Window()) {
            // Must precede the loop below: Unblock enters this form in the lists of the modal
            // windows still shown, and the loop then takes it out of them again.
            if (Widget->Blocking) Unblock(Widget);
            for (TWidget* Modal : Session->OpenModals) {
                auto& Blocked = Modal->Blocked;
                Blocked.erase(std::remove(Blocked.begin(), Blocked.end(), Widget), Blocked.end());
            }
            auto& Forms = Session->Forms;
            Forms.erase(std::remove(Forms.begin(), Forms.end(), Widget), Forms.end());
        }
    }
    if (const HWND Window = Widget->Handle) {
        // Another control's widget goes with its control, not with this one.
        std::vector<HWND> Children;
        // DestroyWindow would take the child windows along. They are listed before any is moved,
        // because SetParent changes the very chain of siblings that this loop follows.
        for (HWND Child = GetWindow(Window, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
            if (WidgetOfWindow(Child)) Children.push_back(Child);
        for (HWND Child : Children) {
            ShowWindow(Child, SW_HIDE);
            SetParent(Child, Session ? Session->Host : nullptr);
        }
        // The tool is removed while the window still exists, as the tooltip is tied to it by its
        // handle.
        if (Session && Session->ToolTips && !Widget->Tip.empty()) ToolTipTool(Widget, TTM_DELTOOLW);
        DestroyWindow(Window);
    }
    // The brush belongs to this record alone, unlike the font.
    if (Widget->Background) DeleteObject(Widget->Background);
    delete Widget;
}

void SetWidgetParent(TWidget* Widget, TWidget* Parent) {
    if (!Widget->Handle || Widget->Window() || !Session) return;
    // Without a parent the widget goes back to the hidden Host and is hidden itself, as there is
    // no form for it to be seen in.
    const HWND Target = Parent && Parent->Handle ? Parent->Handle : Session->Host;
    if (GetParent(Widget->Handle) != Target) SetParent(Widget->Handle, Target);
    if (!Parent) ShowWindow(Widget->Handle, SW_HIDE);
    Restack(Widget);
}

// For a form Width and Height are those of the client area and the frame is added, while Left and
// Top place the outer corner. For other widgets all four are taken as they are, in the parent's
// coordinates.
void SetWidgetGeometry(TWidget* Widget, int Left, int Top, int Width, int Height) {
    if (!Widget->Handle) return;
    constexpr UINT Flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!Widget->Window()) {
        SetWindowPos(Widget->Handle, nullptr, Left, Top, std::max(Width, 0), std::max(Height, 0), Flags);
        return;
    }
    const SIZE Outer = OuterSize(Widget->Handle, Width, Height);
    SetWindowPos(Widget->Handle, nullptr, Left, Top, Outer.cx, Outer.cy, Flags);
}

void SetWidgetVisible(TWidget* Widget, bool Visible) {
    if (!Widget || !Widget->Handle) return;
    const HWND Window = Widget->Handle;
    if (!Widget->Window()) {
        ShowWindow(Window, Visible ? SW_SHOWNA : SW_HIDE);
        return;
    }
    if (Visible) {
        // Comes before the window is shown: Block releases this form from the modal windows
        // beneath it, and the test of IsWindowEnabled below depends on that.
        if (Widget->Modal && !Widget->Blocking && Session) Block(Widget);
        // A window that takes no input takes no activation either.
        ShowWindow(Window, IsWindowEnabled(Window) ? SW_SHOW : SW_SHOWNA);
        return;
    }
    // Noted now because Unblock clears the flag.
    const bool WasBlocking = Widget->Blocking;
    const HWND Before = Widget->ActiveBefore;
    // The others first, so that the window that was active before takes the activation back.
    if (WasBlocking) Unblock(Widget);
    ShowWindow(Window, SW_HIDE);
    if (WasBlocking && Before && IsWindow(Before) && IsWindowVisible(Before) && IsWindowEnabled(Before))
        SetActiveWindow(Before);
}

bool IsWidgetVisible(const TWidget* Widget) { return Widget && Widget->Handle && IsWindowVisible(Widget->Handle); }

void SetWidgetEnabled(TWidget* Widget, bool Enabled) {
    if (!Widget->Handle) return;
    // A form records the wish only, and a modal window over it still keeps it disabled. The wish
    // takes effect when the last block goes.
    if (Widget->Window()) {
        Widget->WantEnabled = Enabled;
        ApplyEnabled(Widget);
    } else {
        EnableWindow(Widget->Handle, Enabled);
    }
}

void SetWidgetText(TWidget* Widget, std::string_view Text) {
    if (!Widget->Handle) return;
    switch (Widget->Kind) {
    case TWidgetKind::Form:
    case TWidgetKind::Button:
    case TWidgetKind::Label: SetWindowTextW(Widget->Handle, WideFromCp1251(Text).c_str()); break;
    default: break;
    }
}

void SetWidgetName(TWidget* Widget, std::string_view Name) {
    Widget->Name = WideFromCp1251(Name);
    // The property holds a pointer into Name's own buffer and not a copy. Each assignment can move
    // that buffer, so the property is set again every time, and Forget removes it with the window.
    if (Widget->Handle) SetPropW(Widget->Handle, NameMark, const_cast<wchar_t*>(Widget->Name.c_str()));
}

void SetWidgetFont(TWidget* Widget, const TFontSpec& Font, int TextColor) {
    // Set before WM_SETFONT, whose repaint already uses it. The mask keeps the three colour bytes:
    // -1, for instance, becomes 0xFFFFFF.
    Widget->TextColor = static_cast<COLORREF>(TextColor) & 0xFFFFFF;
    if (Widget->Handle)
        SendMessageW(Widget->Handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(Font)), TRUE);
    else
        Widget->Font = FontOf(Font);
}

void SetWidgetBackground(TWidget* Widget, bool Fill, int Color) {
    if (Widget->Kind == TWidgetKind::Button) return;  // buttons have the system's face
    if (Widget->Background) DeleteObject(Widget->Background);
    Widget->Background = Fill ? CreateSolidBrush(static_cast<COLORREF>(Color) & 0xFFFFFF) : nullptr;
    // False as well when the brush could not be made, in which case the widget shows its parent's
    // background.
    Widget->Fill = Fill && Widget->Background;
    // The children that show this background show the new one.
    if (Widget->Handle)
        RedrawWindow(Widget->Handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void SetWidgetToolTip(TWidget* Widget, std::string_view Tip) {
    if (!Widget->Handle || !Session || !Session->ToolTips) return;
    // Read before Tip is replaced, since the old state decides the message: none to some adds the
    // tool, some to some updates it, and some to none removes it.
    const bool Had = !Widget->Tip.empty();
    Widget->Tip = WideFromCp1251(Tip);
    if (!Widget->Tip.empty())
        ToolTipTool(Widget, Had ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW);
    else if (Had)
        ToolTipTool(Widget, TTM_DELTOOLW);
}

void SetWidgetTabStop(TWidget* Widget, bool TabStop) {
    if (!Widget->Handle) return;
    const LONG_PTR Style = GetWindowLongPtrW(Widget->Handle, GWL_STYLE);
    SetWindowLongPtrW(Widget->Handle, GWL_STYLE, TabStop ? Style | WS_TABSTOP : Style & ~LONG_PTR(WS_TABSTOP));
}

// The place in the list becomes the TabIndex. Only siblings are compared with each other, so the
// chains of different parents may use the same numbers. Widgets left out keep the value they had.
void SetTabChain(const std::vector<TWidget*>& Chain) {
    for (std::size_t I = 0; I < Chain.size(); ++I) Chain[I]->TabIndex = static_cast<int>(I);
}

void BringWidgetToFront(TWidget* Widget) {
    if (!Widget->Handle) return;
    if (Widget->Window()) {
        SetWindowPos(Widget->Handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return;
    }
    Restack(Widget);
}

// X and Y are client coordinates of Parent, and only its direct children are looked at. Gives null
// for the bare parent, and for a child without a record or without events. The widget keeps
// ownership of what is returned.
TWidgetEvents* WidgetEventsAt(TWidget* Parent, int X, int Y) {
    if (!Parent->Handle) return nullptr;
    const HWND Found = ChildWindowFromPointEx(Parent->Handle, POINT{X, Y}, CWP_SKIPINVISIBLE);
    if (!Found || Found == Parent->Handle) return nullptr;
    const TWidget* Widget = WidgetOfWindow(Found);
    return Widget ? Widget->Events.get() : nullptr;
}

void SetLabelLayout(TWidget* Label, THorizontal Horizontal, TVertical Vertical, bool WordWrap) {
    const UINT Align = Horizontal == THorizontal::Right    ? DT_RIGHT
                       : Horizontal == THorizontal::Center ? DT_CENTER
                                                           : DT_LEFT;
    // The fields steer DrawLabel while the mark lets ScreenLook read the same layout from the
    // window, so both are changed together.
    Label->TextFormat = Align | (WordWrap ? DT_WORDBREAK : 0);
    Label->Vertical = Vertical;
    if (!Label->Handle) return;
    SetPropW(Label->Handle, LayoutMark, LayoutMarkOf(Horizontal, Vertical, WordWrap));
    InvalidateRect(Label->Handle, nullptr, TRUE);
}

// The text is measured and not drawn. A WrapWidth of zero or less means no wrapping, so lines end
// only at the text's own breaks.
void MeasureText(const TFontSpec& Font, std::string_view Text, int WrapWidth, int& Width, int& Height) {
    const HDC Dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ Was = SelectObject(Dc, FontOf(Font));
    const std::wstring Wide = WideFromCp1251(Text);
    // The same measure as a label's own painting.
    RECT Box{0, 0, WrapWidth > 0 ? WrapWidth : 0, 0};
    DrawTextW(Dc, Wide.c_str(), static_cast<int>(Wide.size()), &Box,
              DT_CALCRECT | TextFlags | (WrapWidth > 0 ? DT_WORDBREAK : 0));
    SelectObject(Dc, Was);
    DeleteDC(Dc);
    Width = Box.right - Box.left;
    Height = Box.bottom - Box.top;
}

void SetWindowBorder(TWidget* Window, TBorder Border) {
    Window->Border = Border;
    const HWND Handle = Window->Handle;
    if (!Handle) return;
    RECT Client;
    GetClientRect(Handle, &Client);
    const LONG_PTR Style = (GetWindowLongPtrW(Handle, GWL_STYLE) & ~LONG_PTR(FrameStyles)) | FrameStyle(Border);
    const LONG_PTR Extended = Tool(Border) ? GetWindowLongPtrW(Handle, GWL_EXSTYLE) | WS_EX_TOOLWINDOW
                                           : GetWindowLongPtrW(Handle, GWL_EXSTYLE) & ~LONG_PTR(WS_EX_TOOLWINDOW);
    // Both styles are stored before OuterSize is called, since it reads them back from the window.
    // The system applies the new frame only with SWP_FRAMECHANGED in the call that follows.
    SetWindowLongPtrW(Handle, GWL_STYLE, Style);
    SetWindowLongPtrW(Handle, GWL_EXSTYLE, Extended);
    // The client area keeps its size in the new frame.
    const SIZE Outer = OuterSize(Handle, Client.right, Client.bottom);
    SetWindowPos(Handle, nullptr, 0, 0, Outer.cx, Outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void SetWindowModal(TWidget* Window, bool Modal) {
    Window->Modal = Modal;
    if (!Window->Handle || !Session) return;
    // The flag alone has no effect on a hidden form, as SetWidgetVisible blocks the others when it
    // is shown. A form already on the screen is switched here.
    if (Modal && !Window->Blocking && IsWindowVisible(Window->Handle))
        Block(Window);
    else if (!Modal && Window->Blocking)
        Unblock(Window);
}

void ActivateWindow(TWidget* Window) {
    if (!Window->Handle || !IsWindowVisible(Window->Handle) || !IsWindowEnabled(Window->Handle)) return;
    SetForegroundWindow(Window->Handle);
    SetActiveWindow(Window->Handle);
}

void ScreenSize(int& Width, int& Height) {
    Width = GetSystemMetrics(SM_CXSCREEN);
    Height = GetSystemMetrics(SM_CYSCREEN);
}

// The system's palette is there from the start of the process.
bool SystemColor(int Index, int& Color) {
    // GetSysColor returns 0 both for black and for an index it does not know. The brush is null
    // for an unknown index, which tells the two apart.
    if (Index < 0 || !GetSysColorBrush(Index)) return false;
    Color = static_cast<int>(GetSysColor(Index) & 0xFFFFFF);
    return true;
}

// Acts as a click by the user in the middle of the widget, and returns false where such a click
// would not reach it. True says that the messages were sent, not that any event was run.
bool ClickWidget(TWidget* Widget) {
    if (!Widget || !Widget->Handle) return false;
    const HWND Window = Widget->Handle;
    // A window blocked by a modal one, or by a message box, is disabled.
    if (!IsWindowVisible(Window) || !EnabledWithAncestors(Window)) return false;
    RECT Client;
    GetClientRect(Window, &Client);
    POINT Middle{Client.right / 2, Client.bottom / 2};
    // The user's click lands on whatever lies on top there.
    if (!Widget->Window()) {
        const HWND Form = GetAncestor(Window, GA_ROOT);
        POINT At = Middle;
        MapWindowPoints(Window, Form, &At, 1);
        HWND OnTop = Form;
        // Goes down from the form one level at a time, carrying the point into each child's
        // coordinates, until no further child lies there. The click counts if that ends at the
        // widget or at something inside it; anything else covers it.
        for (;;) {
            const HWND Child = ChildWindowFromPointEx(OnTop, At, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
            if (!Child || Child == OnTop) break;
            MapWindowPoints(OnTop, Child, &At, 1);
            OnTop = Child;
        }
        if (OnTop != Window && !IsChild(Window, OnTop)) return false;
    }
    if (Widget->Kind == TWidgetKind::Button) {
        SendMessageW(Window, BM_CLICK, 0, 0);
        return true;
    }
    const LPARAM Point = MAKELPARAM(Middle.x, Middle.y);
    // Both halves go through HandleWidget, the second at a point inside the client area so that it
    // counts as a click. The widget may be gone afterwards, so nothing of it is read again.
    SendMessageW(Window, WM_LBUTTONDOWN, MK_LBUTTON, Point);
    SendMessageW(Window, WM_LBUTTONUP, 0, Point);
    return true;
}

// Takes the same way as the user's close button: the message leads to CloseRequested, and the
// control decides whether the form is hidden.
void RequestClose(TWidget* Window) {
    if (Window->Handle) SendMessageW(Window->Handle, WM_CLOSE, 0, 0);
}

// What the frame of a fixed window lets the user do: nothing.
void ResizeWindow(TWidget* Window, int Width, int Height) {
    // Fixed and Tool borders refuse. A form without a border is not among them and does change its
    // size. The new size reaches the control through WM_SIZE, as after dragging the frame.
    if (!Window->Handle || !Window->Window() || FixedSize(Window->Border)) return;
    const SIZE Outer = OuterSize(Window->Handle, Width, Height);
    SetWindowPos(Window->Handle, nullptr, 0, 0, Outer.cx, Outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace Vcl::Platform
