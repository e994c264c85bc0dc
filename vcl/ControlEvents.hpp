// What a control's widget reports to it: the user's clicks, and for a form
// the window system resizing its window or asking to close it. Each control
// gives its widget one of these; Clicked is in Controls.cpp, the rest in
// Forms.cpp.
#pragma once

#include "Controls.hpp"
#include "platform/Widgets.hpp"

namespace Controls {

class TControlEvents final : public Vcl::Platform::TWidgetEvents {
public:
    explicit TControlEvents(TControl* Control) noexcept : Control(Control) {}
    void Clicked() noexcept override;
    void Resized(int Width, int Height) noexcept override;
    void CloseRequested() noexcept override;

    TControl* const Control;
};

}  // namespace Controls
