// The message box: the system's own, application-modal (every window of the
// thread takes no input while it is open), with an OK button. A hook on the
// thread's window creation learns its window, so that automation can read
// it and press its button.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/Widgets.hpp"
#include "platform/win32/ScreenText.hpp"
#include "platform/win32/WindowMarks.hpp"

namespace Vcl::Platform {

using namespace Win32;

namespace {

struct TOpenBox {
    HWND Window = nullptr;
    bool Dismissed = false;
};

// The boxes that RunMessageBox has open, innermost last.
std::vector<TOpenBox*> OpenBoxes;
// The box whose window is about to be made.
TOpenBox* Awaited = nullptr;

bool IsDialog(HWND Window) {
    wchar_t Class[16] = {};
    return GetClassNameW(Window, Class, 16) > 0 && lstrcmpW(Class, L"#32770") == 0;
}

LRESULT CALLBACK WatchCreation(int Code, WPARAM W, LPARAM L) {
    if (Code == HCBT_CREATEWND && Awaited && IsDialog(reinterpret_cast<HWND>(W))) {
        Awaited->Window = reinterpret_cast<HWND>(W);
        Awaited = nullptr;
        SetPropW(reinterpret_cast<HWND>(W), MessageBoxMark, reinterpret_cast<HANDLE>(W));
    }
    return CallNextHookEx(nullptr, Code, W, L);
}

TOpenBox* Innermost() {
    if (OpenBoxes.empty()) return nullptr;
    TOpenBox* Box = OpenBoxes.back();
    return Box->Window && !Box->Dismissed && IsWindow(Box->Window) && IsWindowVisible(Box->Window) ? Box : nullptr;
}

// The box's only push button: its OK.
HWND OkButton(HWND Box) {
    for (HWND Child = GetWindow(Box, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
        wchar_t Class[16] = {};
        if (GetClassNameW(Child, Class, 16) > 0 && lstrcmpiW(Class, L"Button") == 0 && IsWindowVisible(Child))
            return Child;
    }
    return nullptr;
}

}  // namespace

void RunMessageBox(std::string_view Title, std::string_view Text) {
    TOpenBox Box;
    OpenBoxes.push_back(&Box);
    TOpenBox* const Outer = Awaited;
    Awaited = &Box;
    const HHOOK Hook = SetWindowsHookExW(WH_CBT, &WatchCreation, nullptr, GetCurrentThreadId());
    struct TEnd {
        HHOOK Hook;
        TOpenBox* Outer;
        ~TEnd() {
            if (Hook) UnhookWindowsHookEx(Hook);
            OpenBoxes.pop_back();
            Awaited = Outer;
        }
    } End{Hook, Outer};
    // The system's box breaks lines at "\n" as at "\r\n".
    MessageBoxW(nullptr, WideFromCp1251(Text).c_str(), WideFromCp1251(Title).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

bool MessageBoxOpen() noexcept { return Innermost() != nullptr; }

// The text as the box shows it, from the static control that the system's
// message box gives the number 0xFFFF.
std::string MessageBoxText() {
    const TOpenBox* Box = Innermost();
    const HWND Text = Box ? GetDlgItem(Box->Window, 0xFFFF) : nullptr;
    return Text ? Cp1251FromWide(WithoutCarriageReturns(WindowText(Text))) : std::string();
}

std::string MessageBoxTitle() {
    const TOpenBox* Box = Innermost();
    return Box ? Cp1251FromWide(WindowText(Box->Window)) : std::string();
}

bool CloseMessageBox() {
    TOpenBox* Box = Innermost();
    const HWND Ok = Box ? OkButton(Box->Window) : nullptr;
    if (!Ok || !IsWindowEnabled(Ok)) return false;
    // What the button sends when it is pressed; the box ends at once, active or not.
    SendMessageW(Box->Window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Ok), BN_CLICKED), reinterpret_cast<LPARAM>(Ok));
    Box->Dismissed = true;
    return true;
}

}  // namespace Vcl::Platform
