// What a window of the backend says of itself through its properties, for
// code that looks at the screen from another module (ScreenLook.cpp, linked
// beside the run-time package's copy of the backend), which shares no
// variable with the module that made the window.
#pragma once

#include <windows.h>

#include "platform/Widgets.hpp"

namespace Vcl::Platform::Win32 {

// Every window of a widget: its record (an atom of this name).
inline constexpr wchar_t WidgetMark[] = L"Vcl50.Widget";
// Its Name, as a string of the widget's record.
inline constexpr wchar_t NameMark[] = L"Vcl50.Name";
// A label's layout, as LayoutMarkOf gives it.
inline constexpr wchar_t LayoutMark[] = L"Vcl50.Layout";
// A form shown application-modal, and a message box of RunMessageBox.
inline constexpr wchar_t ModalMark[] = L"Vcl50.Modal";
inline constexpr wchar_t MessageBoxMark[] = L"Vcl50.MessageBox";
// The application object's window of calls: the program's icon.
inline constexpr wchar_t IconMark[] = L"Vcl50.Icon";

// Never null, so that a label always has one.
inline HANDLE LayoutMarkOf(THorizontal Horizontal, TVertical Vertical, bool WordWrap) {
    const auto Bits = 1u | static_cast<unsigned>(Horizontal) << 1 | static_cast<unsigned>(Vertical) << 3 |
                      (WordWrap ? 1u : 0u) << 5;
    return reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(Bits));
}

inline void LayoutFromMark(HANDLE Mark, THorizontal& Horizontal, TVertical& Vertical, bool& WordWrap) {
    const auto Bits = static_cast<unsigned>(reinterpret_cast<UINT_PTR>(Mark));
    Horizontal = static_cast<THorizontal>(Bits >> 1 & 3);
    Vertical = static_cast<TVertical>(Bits >> 3 & 3);
    WordWrap = (Bits >> 5 & 1) != 0;
}

}  // namespace Vcl::Platform::Win32
