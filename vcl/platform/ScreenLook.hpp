// What the window system shows of the windows, looked at from inside a program
// by the tests that check the screen and by the tool that draws a form for
// bplinfo. Keeps no state of its own, so any module may link it. Texts are
// UTF-8, as the screen shows them: what a test checks here is what the units'
// code page 1251 became.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Widgets.hpp"

namespace Vcl::Platform {

struct TShownFont {
    std::string Family;          // as the widget asks for it, after the backend's substitutions
    int PixelSize = 0;           // as asked for
    std::string ResolvedFamily;  // what the window system found for it
    int ResolvedPixelSize = 0;
    bool Bold = false, Italic = false;
};

struct TShownWidget {
    // A widget: its place in its parent's client area; a window: the size of
    // its client area, at Left 0 and Top 0.
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::string Text;      // a window's title, a button's or a label's text
    bool Visible = false;  // a widget: shown whenever its window is; a window: on the screen
    bool HasIcon = false;  // a window: it shows an icon, its own or the application's
    // A label's.
    THorizontal Horizontal = THorizontal::Left;
    TVertical Vertical = TVertical::Top;
    bool WordWrap = false;
};

// Whether the top-level window whose name is Window (a form's Name) is on the
// screen: mapped and exposed.
bool WindowExposed(const std::string& Window);
// The font that the widget of this Name, inside that window, shows its text
// in; false when there is no such widget.
bool ShownFont(const std::string& Window, const std::string& Widget, TShownFont& Font);
// The widget of this Name inside that window, or with an empty Widget the
// window itself; false when there is no such widget.
bool ShownWidget(const std::string& Window, const std::string& Widget, TShownWidget& Shown);
// The top-level windows that exist, shown or not.
int TopLevelWindowCount();
// Whether the window system holds a window application-modal now.
bool ModalWindowOpen();
// The text of the message box that is the active modal window, or empty.
std::string ShownMessageBoxText();
// The application's icon drawn Size by Size pixels, 0xAARRGGBB, rows from
// the top; false when it has none.
bool ShownApplicationIcon(int Size, std::vector<std::uint32_t>& Pixels);

// A picture: Width by Height pixels 0xAARRGGBB, rows from the top.
struct TPicture {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// The client area of the top-level window whose name is Window, drawn as the
// window system draws it on the screen, without the frame around it; false
// when there is no such window.
bool WindowPicture(const std::string& Window, TPicture& Picture);
// A PNG file. Each returns an empty text when done, else what went wrong.
std::string WritePicture(const TPicture& Picture, const std::string& Path);
std::string ReadPicture(const std::string& Path, TPicture& Picture);

}  // namespace Vcl::Platform
