// Texts where they meet the Windows API: UTF-8 on the class library's side of
// the platform's interfaces, UTF-16 for the W functions of the system.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace Vcl::Platform {

inline std::wstring Wide(std::string_view Utf8) {
    if (Utf8.empty()) return std::wstring();
    const int Length = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
    std::wstring Result(static_cast<std::size_t>(Length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), Result.data(), Length);
    return Result;
}

inline std::string Utf8(std::wstring_view Text) {
    if (Text.empty()) return std::string();
    const int Length =
        WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
    std::string Result(static_cast<std::size_t>(Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(), Length, nullptr,
                        nullptr);
    return Result;
}

// The system's own text for an error number, without the line break it ends in.
inline std::string SystemMessage(DWORD Error) {
    wchar_t* Buffer = nullptr;
    const DWORD Length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, Error, 0, reinterpret_cast<wchar_t*>(&Buffer), 0, nullptr);
    std::wstring Text = Length && Buffer ? std::wstring(Buffer, Length) : std::wstring();
    if (Buffer) LocalFree(Buffer);
    while (!Text.empty() && (Text.back() == L'\n' || Text.back() == L'\r' || Text.back() == L' ')) Text.pop_back();
    if (Text.empty()) return "error " + std::to_string(Error);
    return Utf8(Text) + " (error " + std::to_string(Error) + ")";
}

// The full file name of a loaded module, however long.
inline std::wstring ModuleFileName(HMODULE Module) {
    std::wstring Name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD Stored = GetModuleFileNameW(Module, Name.data(), static_cast<DWORD>(Name.size()));
        if (Stored == 0) return std::wstring();
        if (Stored < Name.size()) {
            Name.resize(Stored);
            return Name;
        }
        Name.resize(Name.size() * 2);
    }
}

}  // namespace Vcl::Platform
