// What the tests of the Win32 window system share: the reports that the
// widgets give their events, each widget known by the number of the control
// it stands for, texts in both of their forms, and widgets made for one test
// and destroyed after it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Widgets.hpp"
#include "platform/win32/WidgetWindows.hpp"

namespace Win32Testing {

using namespace Vcl::Platform;

struct TReport {
    enum TKind { Clicked, Resized, CloseRequested } Kind;
    int Control;
    int Width = 0, Height = 0;
};

// What the widgets reported, oldest first.
std::vector<TReport>& Reports();
std::vector<int> ClicksReported();

// The events of a control known by its number, which record what they are told.
class TRecordingEvents final : public TWidgetEvents {
public:
    explicit TRecordingEvents(int Control) : Control(Control) {}
    void Clicked() noexcept override;
    void Resized(int Width, int Height) noexcept override;
    void CloseRequested() noexcept override;
    const int Control;
};

// The number of the control whose events these are; 0 for none.
int ControlOf(const TWidgetEvents* Events);
inline int ControlOf(const TWidget* Widget) { return ControlOf(Widget->Events.get()); }

// A test's text in UTF-8 as code page 1251 bytes, and as the UTF-16 that the
// system's own conversion makes of the same UTF-8.
std::string Cp1251(const char* Utf8);
std::wstring Utf16(const char* Utf8);
// A UTF-16 text in UTF-8, for the messages of a test.
std::string BytesOf(const std::wstring& Text);

// The real window behind a widget.
inline HWND WindowOf(const TWidget* Widget) { return Widget->Handle; }
std::wstring TextOf(HWND Window);
// A window's rectangle in its parent's client area (a top-level window's on the screen).
RECT PlaceOf(HWND Window);
SIZE ClientSizeOf(HWND Window);

// Runs the event loop until Condition holds, for at most TimeoutMs; whether it holds.
bool PumpUntil(const std::function<bool()>& Condition, int TimeoutMs = 5000);
// Runs what is pending, a few rounds, for what posts more.
void Pump();

// Widgets made for one test, destroyed after it, the newest first.
class WindowsTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TWidget* Make(TWidgetKind Kind, int ControlNumber, TWidget* Parent = nullptr);
    TWidget* MakeWith(TWidgetKind Kind, std::unique_ptr<TWidgetEvents> Events, TWidget* Parent = nullptr);
    // A form of that client size at (Left, Top), shown and active.
    TWidget* ShownForm(int ControlNumber, int Left = 40, int Top = 50, int Width = 300, int Height = 200);
    TWidget* Child(TWidgetKind Kind, int ControlNumber, TWidget* Parent, int Left, int Top, int Width, int Height);
    void Destroy(TWidget* Widget);

private:
    std::vector<TWidget*> Made;
};

}  // namespace Win32Testing
