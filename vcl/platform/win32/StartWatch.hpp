// How the application object and WhenApplicationStarts find each other,
// though they may lie in different modules: message-only windows of the
// thread, known by their titles. The application object's own such window
// says that it was made; a watch window asks to be told when it is.
#pragma once

#include <windows.h>

#include <vector>

namespace Vcl::Platform::Win32 {

inline constexpr wchar_t CallsWindowTitle[] = L"Vcl50.Calls";
inline constexpr wchar_t StartWatchTitle[] = L"Vcl50.WhenApplicationStarts";
// Sent to each watch window once the application object is made.
inline constexpr UINT ApplicationStartedMessage = WM_APP + 2;

// The message-only windows of the calling thread that have this title.
inline std::vector<HWND> ThreadMessageWindows(const wchar_t* Title) {
    std::vector<HWND> Found;
    HWND After = nullptr;
    while ((After = FindWindowExW(HWND_MESSAGE, After, nullptr, Title)) != nullptr)
        if (GetWindowThreadProcessId(After, nullptr) == GetCurrentThreadId()) Found.push_back(After);
    return Found;
}

}  // namespace Vcl::Platform::Win32
