/*
 * Makes, tracks and destroys the widgets of a test, and runs the whole test program between the
 * start and the stop of the application object. Recording events append to one list shared by all
 * tests, which SetUp empties before each. Every widget made through the fixture passes through
 * MakeWith into Made, and leaves it by Destroy or TearDown. Window messages are handled only while
 * ProcessEvents runs, so tests call Pump or PumpUntil before they look at what queued work has
 * done.
 */
#include "WindowsTestSupport.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "text/Cp1251.hpp"

namespace Win32Testing {

void TRecordingEvents::Clicked() noexcept { Reports().push_back({TReport::Clicked, Control}); }

void TRecordingEvents::Resized(int Width, int Height) noexcept {
    Reports().push_back({TReport::Resized, Control, Width, Height});
}

void TRecordingEvents::CloseRequested() noexcept { Reports().push_back({TReport::CloseRequested, Control}); }

// Null events, and events of another class, both give 0, so a test that tells controls apart
// should number them from 1.
int ControlOf(const TWidgetEvents* Events) {
    const auto* Recording = dynamic_cast<const TRecordingEvents*>(Events);
    return Recording ? Recording->Control : 0;
}

std::vector<TReport>& Reports() {
    static std::vector<TReport> All;
    return All;
}

std::vector<int> ClicksReported() {
    std::vector<int> Clicks;
    for (const TReport& Report : Reports())
        if (Report.Kind == TReport::Clicked) Clicks.push_back(Report.Control);
    return Clicks;
}

std::string Cp1251(const char* Utf8) { return Vcl::Utf8ToCp1251(Utf8); }

std::wstring Utf16(const char* Utf8) {
    // The length of -1 makes the count include the closing null: "Ok" gives 3, and the last resize
    // leaves 2. Invalid UTF-8 gives 0, which becomes a buffer of 1 and so an empty text.
    const int Count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8, -1, nullptr, 0);
    std::wstring Wide(static_cast<std::size_t>(std::max(Count, 1)), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8, -1, Wide.data(), Count);
    Wide.resize(Wide.size() - 1);
    return Wide;
}

std::string BytesOf(const std::wstring& Text) {
    // A UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for its two
    // units.
    std::string Utf8(Text.size() * 3 + 1, '\0');
    const int Count = WideCharToMultiByte(CP_UTF8, 0, Text.c_str(), static_cast<int>(Text.size()), Utf8.data(),
                                          static_cast<int>(Utf8.size()), nullptr, nullptr);
    Utf8.resize(static_cast<std::size_t>(std::max(Count, 0)));
    return Utf8;
}

// A text longer than 511 characters is cut to that length.
std::wstring TextOf(HWND Window) {
    wchar_t Text[512] = {};
    const int Length = GetWindowTextW(Window, Text, 512);
    return std::wstring(Text, static_cast<std::size_t>(std::max(Length, 0)));
}

RECT PlaceOf(HWND Window) {
    RECT Place;
    GetWindowRect(Window, &Place);
    // Only a child is converted from screen coordinates; the rectangle is passed as its two corner
    // points, hence the 2.
    if (GetWindowLongPtrW(Window, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(HWND_DESKTOP, GetParent(Window), reinterpret_cast<POINT*>(&Place), 2);
    return Place;
}

SIZE ClientSizeOf(HWND Window) {
    RECT Client;
    GetClientRect(Window, &Client);
    return SIZE{Client.right, Client.bottom};
}

bool PumpUntil(const std::function<bool()>& Condition, int TimeoutMs) {
    const ULONGLONG Until = GetTickCount64() + static_cast<ULONGLONG>(TimeoutMs);
    // The condition is tested before anything is pumped, so one that holds already runs no events.
    while (!Condition()) {
        if (GetTickCount64() > Until) return false;
        ProcessEvents();
        Sleep(1);
    }
    return true;
}

void Pump() {
    for (int Round = 0; Round < 5; ++Round) ProcessEvents();
}

void WindowsTest::SetUp() { Reports().clear(); }

void WindowsTest::TearDown() {
    // Newest first destroys children before a parent that was made earlier.
    while (!Made.empty()) {
        DestroyWidget(Made.back());
        Made.pop_back();
    }
    Pump();
}

TWidget* WindowsTest::Make(TWidgetKind Kind, int ControlNumber, TWidget* Parent) {
    return MakeWith(Kind, std::make_unique<TRecordingEvents>(ControlNumber), Parent);
}

TWidget* WindowsTest::MakeWith(TWidgetKind Kind, std::unique_ptr<TWidgetEvents> Events, TWidget* Parent) {
    TWidget* Widget = CreateWidget(Kind, std::move(Events));
    Made.push_back(Widget);
    // With a parent the widget is shown at once; without one it stays as created, which lets tests
    // look at forms not yet shown.
    if (Parent) {
        SetWidgetParent(Widget, Parent);
        SetWidgetVisible(Widget, true);
    }
    return Widget;
}

TWidget* WindowsTest::ShownForm(int ControlNumber, int Left, int Top, int Width, int Height) {
    TWidget* Form = Make(TWidgetKind::Form, ControlNumber);
    SetWidgetGeometry(Form, Left, Top, Width, Height);
    SetWidgetVisible(Form, true);
    ActivateWindow(Form);
    Pump();
    return Form;
}

TWidget* WindowsTest::Child(TWidgetKind Kind, int ControlNumber, TWidget* Parent, int Left, int Top, int Width,
                            int Height) {
    TWidget* Widget = Make(Kind, ControlNumber, Parent);
    SetWidgetGeometry(Widget, Left, Top, Width, Height);
    return Widget;
}

void WindowsTest::Destroy(TWidget* Widget) {
    // Taken out of Made first, or TearDown would destroy the widget a second time.
    Made.erase(std::remove(Made.begin(), Made.end(), Widget), Made.end());
    DestroyWidget(Widget);
}

}  // namespace Win32Testing

// The application object lives as long as the test program.
int main(int ArgC, char** ArgV) {
    testing::InitGoogleTest(&ArgC, ArgV);
    const std::string Problem = Vcl::Platform::StartApplication();
    if (!Problem.empty()) {
        std::fprintf(stderr, "win32_widgets_tests: %s\n", Problem.c_str());
        // Differs from the 1 that RUN_ALL_TESTS gives for failed tests.
        return 2;
    }
    const int Result = RUN_ALL_TESTS();
    Vcl::Platform::StopApplication();
    return Result;
}
