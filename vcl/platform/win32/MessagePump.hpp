// The message loop's steps that every loop of the window system shares: the
// event loops of Application.cpp and the pending events of EventTimers.cpp. No
// state: whatever a loop needs lies in the thread's message queue.
#pragma once

#include <windows.h>

namespace Vcl::Platform::Win32 {

// A message taken from the queue. A WM_QUIT (PostQuitMessage, of a component,
// say) goes to no window and ends no loop: the class library's loops end when
// its application object says so, and a loop that left on it would be entered
// again at once, to find it again, for ever.
inline void DispatchOne(MSG& Message) {
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
}

// Runs what is pending. Whatever was posted before the call runs; of what
// arrives while it runs (a call that posts another, a window that keeps
// invalidating itself), only a bounded number, so that the call returns. A
// marker posted to the thread tells where the posted messages of the call's
// start end; a nested loop that takes it dispatches it to no window.
inline void RunPending(bool WaitForMore) {
    if (WaitForMore) MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    static constexpr UINT Marker = WM_APP + 0x3FF0;
    int Cookie = 0;  // its address tells this call's marker from a nested one's
    const bool Marked =
        PostThreadMessageW(GetCurrentThreadId(), Marker, 0, reinterpret_cast<LPARAM>(&Cookie)) != FALSE;
    bool PastMarker = !Marked;
    int AfterMarker = 0;
    MSG Message;
    while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
        if (!Message.hwnd && Message.message == Marker) {
            if (Message.lParam == reinterpret_cast<LPARAM>(&Cookie)) PastMarker = true;
            continue;
        }
        DispatchOne(Message);
        if (PastMarker && ++AfterMarker >= 256) return;
    }
}

}  // namespace Vcl::Platform::Win32
