// Texts where they meet the window system: code page 1251 bytes on the side
// of the platform's interfaces, UTF-16 on the side of the W functions of
// user32 and gdi32, whatever code page the system itself runs in. The
// system's own tables convert them, so that a text reads back as it was set.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace Vcl::Platform::Win32 {

inline constexpr UINT Cp1251 = 1251;

inline std::wstring WideFrom(UINT CodePage, std::string_view Text) {
    if (Text.empty()) return std::wstring();
    const int Size = static_cast<int>(Text.size());
    const int Count = MultiByteToWideChar(CodePage, 0, Text.data(), Size, nullptr, 0);
    std::wstring Wide(static_cast<std::size_t>(Count > 0 ? Count : 0), L'\0');
    if (Count > 0) MultiByteToWideChar(CodePage, 0, Text.data(), Size, Wide.data(), Count);
    return Wide;
}

// Characters that the code page lacks become '?', not a look-alike.
inline std::string BytesFrom(UINT CodePage, std::wstring_view Text) {
    if (Text.empty()) return std::string();
    const int Size = static_cast<int>(Text.size());
    const DWORD Flags = CodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* const Unknown = CodePage == CP_UTF8 ? nullptr : "?";
    const int Count = WideCharToMultiByte(CodePage, Flags, Text.data(), Size, nullptr, 0, Unknown, nullptr);
    std::string Bytes(static_cast<std::size_t>(Count > 0 ? Count : 0), '\0');
    if (Count > 0) WideCharToMultiByte(CodePage, Flags, Text.data(), Size, Bytes.data(), Count, Unknown, nullptr);
    return Bytes;
}

// The one byte that the code page leaves unassigned, 0x98, is the replacement
// character, as on every platform of the class library; the system's table
// would give it a control character. Each byte is one UTF-16 unit.
inline std::wstring WideFromCp1251(std::string_view Text) {
    std::wstring Wide = WideFrom(Cp1251, Text);
    if (Wide.size() == Text.size())
        for (std::size_t I = 0; I < Text.size(); ++I)
            if (Text[I] == '\x98') Wide[I] = L'\xFFFD';
    return Wide;
}
inline std::string Cp1251FromWide(std::wstring_view Text) { return BytesFrom(Cp1251, Text); }
// The look at the screen (ScreenLook.hpp) names windows and gives texts in UTF-8.
inline std::wstring WideFromUtf8(std::string_view Text) { return WideFrom(CP_UTF8, Text); }
inline std::string Utf8FromWide(std::wstring_view Text) { return BytesFrom(CP_UTF8, Text); }

// Lines of the platform's interfaces end in "\n"; those of a system control may end in "\r\n".
inline std::wstring WithoutCarriageReturns(std::wstring Text) {
    std::wstring::size_type At = 0;
    while ((At = Text.find(L"\r\n", At)) != std::wstring::npos) Text.erase(At, 1);
    return Text;
}

// The whole text of a window, as GetWindowTextW reads it.
inline std::wstring WindowText(HWND Window) {
    const int Length = GetWindowTextLengthW(Window);
    if (Length <= 0) return std::wstring();
    std::wstring Text(static_cast<std::size_t>(Length) + 1, L'\0');
    const int Read = GetWindowTextW(Window, Text.data(), Length + 1);
    Text.resize(static_cast<std::size_t>(Read > 0 ? Read : 0));
    return Text;
}

}  // namespace Vcl::Platform::Win32
