// What the screen shows of the windows, read from user32 and gdi32 and from
// what each window says of itself (WindowMarks.hpp): nothing here shares a
// variable with the module whose backend made the windows.
#include "platform/ScreenLook.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/win32/ScreenText.hpp"
#include "platform/win32/StartWatch.hpp"
#include "platform/win32/WindowMarks.hpp"

namespace Vcl::Platform {

using namespace Win32;

namespace {

std::vector<HWND> ThreadTopLevels() {
    std::vector<HWND> Found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND Window, LPARAM Into) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(Into)->push_back(Window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Found));
    return Found;
}

bool Ours(HWND Window) { return GetPropW(Window, WidgetMark) != nullptr; }

bool Named(HWND Window, const std::wstring& Name) {
    const auto* Own = static_cast<const wchar_t*>(GetPropW(Window, NameMark));
    return Own && Name == Own;
}

HWND TopLevel(const std::string& Name) {
    const std::wstring Wanted = WideFromUtf8(Name);
    for (HWND Window : ThreadTopLevels())
        if (Ours(Window) && Named(Window, Wanted)) return Window;
    return nullptr;
}

// The widget of that name anywhere inside the window, or the window itself.
HWND Find(const std::string& Window, const std::string& Widget) {
    const HWND Form = TopLevel(Window);
    if (!Form || Widget.empty()) return Form;
    struct TSearch {
        std::wstring Name;
        HWND Found = nullptr;
    } Search{WideFromUtf8(Widget)};
    EnumChildWindows(
        Form,
        [](HWND Child, LPARAM Data) -> BOOL {
            auto* Search = reinterpret_cast<TSearch*>(Data);
            if (!Ours(Child) || !Named(Child, Search->Name)) return TRUE;
            Search->Found = Child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&Search));
    return Search.Found;
}

bool IsMessageBox(HWND Window) { return GetPropW(Window, MessageBoxMark) != nullptr; }

}  // namespace

// Shown, not minimized, and painted: nothing of it waits to be drawn. A
// window of user32 is painted from its thread's queue, once the thread's
// event loop runs after the showing.
bool WindowExposed(const std::string& Window) {
    const HWND Found = TopLevel(Window);
    return Found && IsWindowVisible(Found) && !IsIconic(Found) && !GetUpdateRect(Found, nullptr, FALSE);
}

bool ShownFont(const std::string& Window, const std::string& Widget, TShownFont& Font) {
    const HWND Found = Widget.empty() ? nullptr : Find(Window, Widget);
    if (!Found) return false;
    const auto Shown = reinterpret_cast<HFONT>(SendMessageW(Found, WM_GETFONT, 0, 0));
    const HGDIOBJ Used = Shown ? static_cast<HGDIOBJ>(Shown) : GetStockObject(DEFAULT_GUI_FONT);
    LOGFONTW Asked{};
    if (!GetObjectW(Used, sizeof Asked, &Asked)) return false;
    const HDC Dc = GetDC(Found);
    if (!Dc) return false;
    const HGDIOBJ Was = SelectObject(Dc, Used);
    wchar_t Face[LF_FACESIZE] = {};
    GetTextFaceW(Dc, LF_FACESIZE, Face);
    TEXTMETRICW Metrics{};
    GetTextMetricsW(Dc, &Metrics);
    SelectObject(Dc, Was);
    ReleaseDC(Found, Dc);
    Font.Family = Utf8FromWide(Asked.lfFaceName);
    Font.ResolvedFamily = Utf8FromWide(Face);
    // The height of the characters: a LOGFONT's below zero, else that of the font found for a line's height.
    Font.ResolvedPixelSize = static_cast<int>(Metrics.tmHeight - Metrics.tmInternalLeading);
    Font.PixelSize = Asked.lfHeight < 0 ? static_cast<int>(-Asked.lfHeight) : Font.ResolvedPixelSize;
    Font.Bold = Asked.lfWeight >= FW_BOLD;
    Font.Italic = Asked.lfItalic != 0;
    return true;
}

bool ShownWidget(const std::string& Window, const std::string& Widget, TShownWidget& Shown) {
    const HWND Found = Find(Window, Widget);
    if (!Found) return false;
    Shown = TShownWidget();
    RECT Box;
    if (Widget.empty()) {
        GetClientRect(Found, &Box);
        Shown.Width = Box.right;
        Shown.Height = Box.bottom;
        Shown.Text = Utf8FromWide(WindowText(Found));
        Shown.Visible = IsWindowVisible(Found) != FALSE;
        Shown.HasIcon = SendMessageW(Found, WM_GETICON, ICON_BIG, 0) != 0 ||
                        SendMessageW(Found, WM_GETICON, ICON_SMALL, 0) != 0 || GetClassLongPtrW(Found, GCLP_HICON) != 0;
        return true;
    }
    GetWindowRect(Found, &Box);
    MapWindowPoints(HWND_DESKTOP, GetParent(Found), reinterpret_cast<POINT*>(&Box), 2);
    Shown.Left = Box.left;
    Shown.Top = Box.top;
    Shown.Width = Box.right - Box.left;
    Shown.Height = Box.bottom - Box.top;
    // Shown whenever its window is: it and every parent up to the window are.
    Shown.Visible = true;
    for (HWND At = Found; At && (GetWindowLongPtrW(At, GWL_STYLE) & WS_CHILD); At = GetParent(At))
        if (!(GetWindowLongPtrW(At, GWL_STYLE) & WS_VISIBLE)) Shown.Visible = false;
    Shown.Text = Utf8FromWide(WindowText(Found));
    if (const HANDLE Layout = GetPropW(Found, LayoutMark))
        LayoutFromMark(Layout, Shown.Horizontal, Shown.Vertical, Shown.WordWrap);
    return true;
}

// The forms, shown or not, and the message boxes open.
int TopLevelWindowCount() {
    const std::vector<HWND> All = ThreadTopLevels();
    return static_cast<int>(
        std::count_if(All.begin(), All.end(), [](HWND Window) { return Ours(Window) || IsMessageBox(Window); }));
}

bool ModalWindowOpen() {
    for (HWND Window : ThreadTopLevels())
        if (IsWindowVisible(Window) && (GetPropW(Window, ModalMark) || IsMessageBox(Window))) return true;
    return false;
}

// The innermost box is the one that takes input: those under it are disabled.
std::string ShownMessageBoxText() {
    for (HWND Window : ThreadTopLevels()) {
        if (!IsMessageBox(Window) || !IsWindowVisible(Window) || !IsWindowEnabled(Window)) continue;
        const HWND Text = GetDlgItem(Window, 0xFFFF);
        return Text ? Utf8FromWide(WithoutCarriageReturns(WindowText(Text))) : std::string();
    }
    return std::string();
}

bool ShownApplicationIcon(int Size, std::vector<std::uint32_t>& Pixels) {
    if (Size <= 0 || Size > 1024) return false;
    const std::vector<HWND> Calls = ThreadMessageWindows(CallsWindowTitle);
    const auto Icon = Calls.empty() ? nullptr : static_cast<HICON>(GetPropW(Calls.front(), IconMark));
    if (!Icon) return false;
    // Drawn at that size over a transparent ground: the alpha of the icon's own pixels stays.
    BITMAPINFO Info{};
    Info.bmiHeader.biSize = sizeof Info.bmiHeader;
    Info.bmiHeader.biWidth = Size;
    Info.bmiHeader.biHeight = -Size;  // rows from the top
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    void* Bits = nullptr;
    const HDC Dc = CreateCompatibleDC(nullptr);
    const HBITMAP Canvas = Dc ? CreateDIBSection(Dc, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0) : nullptr;
    bool Drawn = false;
    if (Canvas) {
        const HGDIOBJ Was = SelectObject(Dc, Canvas);
        const auto Count = static_cast<std::size_t>(Size) * static_cast<std::size_t>(Size);
        std::fill_n(static_cast<std::uint32_t*>(Bits), Count, 0u);
        Drawn = DrawIconEx(Dc, 0, 0, Icon, Size, Size, 0, nullptr, DI_NORMAL) != FALSE;
        GdiFlush();
        // 0xAARRGGBB words are the bytes B, G, R, A of a 32-bit DIB.
        if (Drawn) Pixels.assign(static_cast<const std::uint32_t*>(Bits), static_cast<const std::uint32_t*>(Bits) + Count);
        SelectObject(Dc, Was);
        DeleteObject(Canvas);
    }
    if (Dc) DeleteDC(Dc);
    return Drawn;
}

}  // namespace Vcl::Platform
