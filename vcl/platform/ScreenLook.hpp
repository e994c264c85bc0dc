// What the window system shows of the windows, looked at from inside a program
// by the tests that check the screen. Keeps no state of its own, so any module
// may link it.
#pragma once

#include <string>

namespace Vcl::Platform {

struct TShownFont {
    std::string Family;  // UTF-8, as the window system resolved it
    int PixelSize = 0;
};

// Whether the top-level window whose name is Window (a form's Name) is on the
// screen: mapped and exposed.
bool WindowExposed(const std::string& Window);
// The font that the widget of this Name, inside that window, shows its text
// in; false when there is no such widget.
bool ShownFont(const std::string& Window, const std::string& Widget, TShownFont& Font);

}  // namespace Vcl::Platform
