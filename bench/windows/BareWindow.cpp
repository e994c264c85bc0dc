// The floor of Dorvexe's start-up on Windows: a bare Win32 program that shows
// the same window (title, place, client size, font and three buttons) and
// nothing else.
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProcedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(Window, Message, W, L);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int Show) {
    WNDCLASSW Class{};
    Class.lpfnWndProc = WindowProcedure;
    Class.hInstance = Instance;
    Class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = L"BareWindow";
    RegisterClassW(&Class);
    // Fmain.dfm's client area of 238 by 230 at 275, 161.
    RECT Frame{0, 0, 238, 230};
    const DWORD Style = WS_OVERLAPPEDWINDOW;
    AdjustWindowRect(&Frame, Style, FALSE);
    HWND Window = CreateWindowExW(0, L"BareWindow", L"F_Main", Style, 275, 161, Frame.right - Frame.left,
                                  Frame.bottom - Frame.top, nullptr, nullptr, Instance, nullptr);
    HFONT Font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Sans Serif");
    const struct {
        const wchar_t* Caption;
        int Top;
    } Buttons[] = {{L"Bt_RtBpl", 4}, {L"Bt_DynBpl", 32}, {L"Bt_DynBpl2", 60}};
    for (const auto& B : Buttons) {
        HWND Button = CreateWindowExW(0, L"BUTTON", B.Caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 4,
                                      B.Top, 85, 25, Window, nullptr, Instance, nullptr);
        SendMessageW(Button, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
    }
    ShowWindow(Window, Show);
    UpdateWindow(Window);
    MSG Message;
    while (GetMessageW(&Message, nullptr, 0, 0) > 0) {
        TranslateMessage(&Message);
        DispatchMessageW(&Message);
    }
    DeleteObject(Font);
    return 0;
}
