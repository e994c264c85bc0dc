// What the tests of forms share: a look at the windows behind the forms,
// through the platform, to check what the screen shows.
#pragma once

#include <vcl.h>

#include <ostream>
#include <string>

#include "platform/ScreenLook.hpp"

namespace Vcl::Platform {
inline void PrintTo(THorizontal Value, std::ostream* Out) {
    *Out << (Value == THorizontal::Left ? "Left" : Value == THorizontal::Right ? "Right" : "Center");
}
inline void PrintTo(TVertical Value, std::ostream* Out) {
    *Out << (Value == TVertical::Top ? "Top" : Value == TVertical::Bottom ? "Bottom" : "Center");
}
}  // namespace Vcl::Platform

namespace FormsTesting {

inline std::string Std(const AnsiString& S) { return std::string(S.c_str(), static_cast<std::size_t>(S.Length())); }

// A UTF-8 literal (u8"...") as the bytes that the look gives.
inline std::string Utf8(const char8_t* Text) { return reinterpret_cast<const char*>(Text); }

// The form's window (its name is the form's Name), or with a Name the widget
// of that control; Found is false when there is none.
struct TLook : Vcl::Platform::TShownWidget {
    bool Found = false;
};

inline TLook Look(TCustomForm* Form, const char* Name = "") {
    TLook Result;
    Result.Found = Vcl::Platform::ShownWidget(Std(AnsiString(Form->Name)), Name, Result);
    return Result;
}

inline bool Exposed(TCustomForm* Form) { return Vcl::Platform::WindowExposed(Std(AnsiString(Form->Name))); }

inline Vcl::Platform::TShownFont FontOf(TCustomForm* Form, const char* Name, bool& Found) {
    Vcl::Platform::TShownFont Font;
    Found = Vcl::Platform::ShownFont(Std(AnsiString(Form->Name)), Name, Font);
    return Font;
}

}  // namespace FormsTesting
