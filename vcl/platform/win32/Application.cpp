// The application object of the window system: the window classes, the
// windows that its own work needs, the program's icon, the event loops and
// the calls queued to them.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/Widgets.hpp"
#include "platform/win32/MessagePump.hpp"
#include "platform/win32/ScreenText.hpp"
#include "platform/win32/StartWatch.hpp"
#include "platform/win32/WidgetWindows.hpp"
#include "platform/win32/WindowMarks.hpp"

namespace Vcl::Platform {

using namespace Win32;

namespace Win32 {

void RunFirstQueuedCall() noexcept {
    if (!Session || Session->Queued.empty()) return;
    // Taken out first: the call may queue others, run a nested loop or end the session.
    std::function<void()> Call = std::move(Session->Queued.front().Call);
    Session->Queued.pop_front();
    try {
        Call();
    } catch (...) {
        ReportEscapedException("a queued call");
    }
}

LRESULT CALLBACK CallsProcedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == RunQueuedCall) {
        RunFirstQueuedCall();
        return 0;
    }
    if (Message == WM_TIMER && W == DrainTimer) {
        KillTimer(Window, DrainTimer);
        for (std::size_t Left = Session ? Session->Queued.size() : 0; Left > 0; --Left) RunFirstQueuedCall();
        return 0;
    }
    return DefWindowProcW(Window, Message, W, L);
}

}  // namespace Win32

namespace {

constexpr wchar_t FormClassName[] = L"Vcl50.Form";
constexpr wchar_t ControlClassName[] = L"Vcl50.Control";
constexpr wchar_t HostClassName[] = L"Vcl50.Host";
constexpr wchar_t CallsClassName[] = L"Vcl50.Calls";

// The atom of a class of this module; a class left from an earlier session is taken as it is.
ATOM RegisterWindowClass(const wchar_t* Name, WNDPROC Procedure, UINT Style, HBRUSH Background) {
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.style = Style;
    Class.lpfnWndProc = Procedure;
    Class.hInstance = Session->Instance;
    Class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    Class.hbrBackground = Background;
    Class.lpszClassName = Name;
    const ATOM Atom = RegisterClassExW(&Class);
    if (Atom) return Atom;
    if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return 0;
    return static_cast<ATOM>(GetClassInfoExW(Session->Instance, Name, &Class));
}

std::string SystemMessage(DWORD Error) {
    wchar_t* Text = nullptr;
    const DWORD Length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Error,
        0, reinterpret_cast<LPWSTR>(&Text), 0, nullptr);
    std::wstring Message(Text ? Text : L"", Length);
    if (Text) LocalFree(Text);
    while (!Message.empty() && (Message.back() == L'\n' || Message.back() == L'\r' || Message.back() == L'.'))
        Message.pop_back();
    return Message.empty() ? "error " + std::to_string(Error) : Cp1251FromWide(Message);
}

void EndSession() noexcept {
    if (Session->ToolTips) DestroyWindow(Session->ToolTips);
    if (Session->Calls) {
        RemovePropW(Session->Calls, IconMark);
        DestroyWindow(Session->Calls);
    }
    // The windows of controls without a parent go with it.
    if (Session->Host) DestroyWindow(Session->Host);
    Session->Queued.clear();
    if (Session->Icon) DestroyIcon(Session->Icon);
    DestroyFonts();
    // A class of a module that is unloaded must not stay behind; one with windows left cannot go.
    for (const wchar_t* Name : {FormClassName, ControlClassName, HostClassName, CallsClassName})
        UnregisterClassW(Name, Session->Instance);
    if (Session->WidgetProperty) GlobalDeleteAtom(Session->WidgetProperty);
    delete Session;
    Session = nullptr;
}

}  // namespace

std::string StartApplication() {
    if (Session) return std::string();
    Session = new TSession;
    Session->Instance = ThisModule();
    INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&Controls);
    Session->WidgetProperty = GlobalAddAtomW(WidgetMark);
    Session->FormClass =
        RegisterWindowClass(FormClassName, &WidgetProcedure, 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    Session->ControlClass = RegisterWindowClass(ControlClassName, &WidgetProcedure, CS_HREDRAW | CS_VREDRAW, nullptr);
    Session->HostClass = RegisterWindowClass(HostClassName, &WidgetProcedure, 0, nullptr);
    Session->CallsClass = RegisterWindowClass(CallsClassName, &CallsProcedure, 0, nullptr);
    if (!Session->WidgetProperty || !Session->FormClass || !Session->ControlClass || !Session->HostClass ||
        !Session->CallsClass) {
        const std::string Why = SystemMessage(GetLastError());
        EndSession();
        return "The window system refused the window classes: " + Why;
    }
    SetLastError(0);
    Session->Host = CreateWindowExW(WS_EX_TOOLWINDOW, MAKEINTATOM(Session->HostClass), L"", WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, Session->Instance, nullptr);
    if (!Session->Host) {
        // Wine without a display it can open makes no window and sets no error.
        const DWORD Error = GetLastError();
        EndSession();
        return "No display to show windows on: " +
               (Error ? SystemMessage(Error) : std::string("the window system can make no window"));
    }
    Session->Calls = CreateWindowExW(0, MAKEINTATOM(Session->CallsClass), CallsWindowTitle, 0, 0, 0, 0, 0,
                                     HWND_MESSAGE, nullptr, Session->Instance, nullptr);
    Session->ToolTips =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, Session->Instance, nullptr);
    if (!Session->Calls) {
        const std::string Why = SystemMessage(GetLastError());
        EndSession();
        return "The window system refused a window of the application object: " + Why;
    }
    for (HWND Watch : ThreadMessageWindows(StartWatchTitle)) SendMessageW(Watch, ApplicationStartedMessage, 0, 0);
    return std::string();
}

void StopApplication() noexcept {
    if (Session) EndSession();
}

bool ApplicationStarted() noexcept { return Session != nullptr; }

namespace {

// A fully transparent pixel has no colour.
HICON MakeIcon(int Width, int Height, std::span<const std::uint32_t> Image) {
    BITMAPINFO Info{};
    Info.bmiHeader.biSize = sizeof Info.bmiHeader;
    Info.bmiHeader.biWidth = Width;
    Info.bmiHeader.biHeight = -Height;  // rows from the top
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    void* Bits = nullptr;
    const HBITMAP Color = CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
    if (!Color) return nullptr;
    // 0xAARRGGBB words are the bytes B, G, R, A of a 32-bit DIB.
    auto* Pixels = static_cast<std::uint32_t*>(Bits);
    const std::size_t Rows = static_cast<std::size_t>(Height), Columns = static_cast<std::size_t>(Width);
    const std::size_t MaskStride = (Columns + 15) / 16 * 2;  // rows of a monochrome bitmap are whole words
    std::vector<unsigned char> Mask(MaskStride * Rows, 0);
    for (std::size_t Y = 0; Y < Rows; ++Y)
        for (std::size_t X = 0; X < Columns; ++X) {
            const std::uint32_t Pixel = Image[Y * Columns + X];
            const bool Clear = (Pixel >> 24) == 0;
            Pixels[Y * Columns + X] = Clear ? 0 : Pixel;
            if (Clear) Mask[Y * MaskStride + X / 8] |= static_cast<unsigned char>(0x80 >> (X % 8));
        }
    const HBITMAP MaskBitmap = CreateBitmap(Width, Height, 1, 1, Mask.data());
    ICONINFO Parts{TRUE, 0, 0, MaskBitmap, Color};
    const HICON Icon = MaskBitmap ? CreateIconIndirect(&Parts) : nullptr;
    if (MaskBitmap) DeleteObject(MaskBitmap);
    DeleteObject(Color);
    return Icon;
}

}  // namespace

void SetApplicationIcon(int Width, int Height, std::span<const std::uint32_t> Pixels) {
    if (!Session || Width <= 0 || Height <= 0 || Width > 1024 || Height > 1024 ||
        Pixels.size() != static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
        return;
    const HICON Icon = MakeIcon(Width, Height, Pixels);
    if (!Icon) return;
    // Every form shows it, those made later too.
    for (TWidget* Form : Session->Forms) {
        if (!Form->Handle) continue;
        SendMessageW(Form->Handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Icon));
        SendMessageW(Form->Handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Icon));
    }
    if (Session->Icon) DestroyIcon(Session->Icon);
    Session->Icon = Icon;
    SetPropW(Session->Calls, IconMark, Icon);
}

void ProcessEvents() {
    if (Session) RunPending(false);
}

struct TEventLoop::TImpl {
    bool Running = false;
    bool Quitting = false;
};

TEventLoop::TEventLoop() : Impl(new TImpl) {}

TEventLoop::~TEventLoop() { delete Impl; }

void TEventLoop::Run() {
    Impl->Quitting = false;
    Impl->Running = true;
    MSG Message;
    while (!Impl->Quitting) {
        if (GetMessageW(&Message, nullptr, 0, 0) < 0) break;  // 0 is a WM_QUIT: see DispatchOne
        DispatchOne(Message);
    }
    Impl->Running = false;
}

void TEventLoop::Quit() {
    Impl->Quitting = true;
    // Wakes the loop should it wait; any loop that takes it finds nothing to do.
    if (Impl->Running) PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

void QueueCall(TWidget* Context, std::function<void()> Call) {
    if (!Session) return;
    Session->Queued.push_back({Context, std::move(Call)});
    // Should the queue of messages be full, a timer drains the calls.
    if (!PostMessageW(Session->Calls, RunQueuedCall, 0, 0)) SetTimer(Session->Calls, DrainTimer, 10, nullptr);
}

}  // namespace Vcl::Platform
