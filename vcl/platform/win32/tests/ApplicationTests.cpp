// The application object: its icon on every window, its start told to those
// who wait for it; the calls and timers of the event loop; and what the
// screen tests see of the windows.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "WindowsTestSupport.hpp"
#include "platform/EventTimers.hpp"
#include "platform/ScreenLook.hpp"

namespace Win32Testing {

namespace {

using Application = WindowsTest;

struct TImage {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;  // 0xAARRGGBB, rows from the top
};

// A 32 by 32 icon of four colours in quarters, its top left corner transparent.
TImage QuarterIcon() {
    TImage Image;
    Image.Width = Image.Height = 32;
    for (int Y = 0; Y < 32; ++Y)
        for (int X = 0; X < 32; ++X) {
            const std::uint32_t Colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808000};
            const bool Clear = X < 4 && Y < 4;
            Image.Pixels.push_back(Clear ? 0x00123456 : Colors[(Y / 16) * 2 + X / 16]);
        }
    return Image;
}

struct TIconPixels {
    bool Read = false;
    std::vector<std::uint32_t> Color;  // 0xAARRGGBB, rows from the top
    std::vector<bool> Transparent;
};

TIconPixels PixelsOf(HICON Icon) {
    TIconPixels Pixels;
    ICONINFO Parts{};
    if (!Icon || !GetIconInfo(Icon, &Parts)) return Pixels;
    BITMAPINFO Info{};
    Info.bmiHeader.biSize = sizeof Info.bmiHeader;
    Info.bmiHeader.biWidth = 32;
    Info.bmiHeader.biHeight = -32;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    const HDC Dc = GetDC(nullptr);
    Pixels.Color.resize(32 * 32);
    std::vector<std::uint32_t> Mask(32 * 32);
    Pixels.Read = GetDIBits(Dc, Parts.hbmColor, 0, 32, Pixels.Color.data(), &Info, DIB_RGB_COLORS) == 32 &&
                  GetDIBits(Dc, Parts.hbmMask, 0, 32, Mask.data(), &Info, DIB_RGB_COLORS) == 32;
    ReleaseDC(nullptr, Dc);
    for (const std::uint32_t M : Mask) Pixels.Transparent.push_back((M & 0xFFFFFF) != 0);
    DeleteObject(Parts.hbmColor);
    DeleteObject(Parts.hbmMask);
    return Pixels;
}

TEST_F(Application, TheIconIsShownByEveryForm) {
    TWidget* Before = ShownForm(1);
    const TImage Image = QuarterIcon();
    SetApplicationIcon(Image.Width, Image.Height, Image.Pixels);
    TWidget* After = ShownForm(2);
    for (TWidget* Form : {Before, After}) {
        for (const WPARAM Kind : {ICON_BIG, ICON_SMALL}) {
            const auto Icon = reinterpret_cast<HICON>(SendMessageW(WindowOf(Form), WM_GETICON, Kind, 0));
            const TIconPixels Shown = PixelsOf(Icon);
            ASSERT_TRUE(Shown.Read);
            for (int Y = 0; Y < 32; ++Y)
                for (int X = 0; X < 32; ++X) {
                    const std::size_t At = static_cast<std::size_t>(Y * 32 + X);
                    const bool Clear = (Image.Pixels[At] >> 24) == 0;
                    EXPECT_EQ(Shown.Transparent[At], Clear) << X << "," << Y;
                    // A transparent pixel has no colour of its own.
                    EXPECT_EQ(Shown.Color[At], Clear ? 0u : Image.Pixels[At]) << X << "," << Y;
                }
        }
    }
    // An image that is no icon leaves the icon as it was.
    const HICON Was = reinterpret_cast<HICON>(SendMessageW(WindowOf(After), WM_GETICON, ICON_BIG, 0));
    TImage Broken = Image;
    Broken.Pixels.pop_back();
    SetApplicationIcon(Broken.Width, Broken.Height, Broken.Pixels);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(WindowOf(After), WM_GETICON, ICON_BIG, 0)), Was);
}

int StartsSeen = 0;

// Told at each start of the application object, and at once when it is there.
// The watch lasts as long as the process: a repeated run of the test adds none.
TEST_F(Application, WhoWaitsForTheStartIsTold) {
    static bool Watching = false;
    if (!Watching) {
        Watching = true;
        WhenApplicationStarts([] { ++StartsSeen; });
        EXPECT_EQ(StartsSeen, 1) << "the application object is there already";
    }
    const int Told = StartsSeen;
    StopApplication();
    EXPECT_FALSE(ApplicationStarted());
    EXPECT_EQ(StartApplication(), "");
    EXPECT_TRUE(ApplicationStarted());
    EXPECT_EQ(StartsSeen, Told + 1);
    EXPECT_EQ(StartApplication(), "") << "a second start changes nothing";
    EXPECT_EQ(StartsSeen, Told + 1);
    // The widgets of the new session work as before.
    TWidget* Form = ShownForm(1);
    TWidget* Button = Child(TWidgetKind::Button, 2, Form, 10, 10, 75, 25);
    EXPECT_TRUE(ClickWidget(Button));
    EXPECT_EQ(ClicksReported(), std::vector<int>{2});
}

TEST_F(Application, CallsOfAQueueRunAfterTheirDelayUnlessTheQueueIsGone) {
    std::vector<int> Ran;
    auto Queue = std::make_unique<TCallQueue>();
    Queue->Post([&] { Ran.push_back(3); }, 60);
    Queue->Post([&] { Ran.push_back(1); });
    Queue->Post([&] { Ran.push_back(2); });
    auto Doomed = std::make_unique<TCallQueue>();
    Doomed->Post([&] { Ran.push_back(99); });
    Doomed->Post([&] { Ran.push_back(98); }, 10);
    Doomed.reset();
    ASSERT_TRUE(PumpUntil([&] { return Ran.size() >= 3; }));
    EXPECT_EQ(Ran, (std::vector<int>{1, 2, 3}));
    // A call may end its own queue.
    Queue->Post([&] {
        Ran.push_back(4);
        Queue.reset();
    });
    ASSERT_TRUE(PumpUntil([&] { return !Queue; }));
    Pump();
    EXPECT_EQ(Ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(Application, ARepeatingTimerTicksWhileStarted) {
    int Ticks = 0;
    TRepeatingTimer Timer(5, [&] { ++Ticks; });
    Pump();
    EXPECT_EQ(Ticks, 0) << "not started";
    Timer.Start();
    ASSERT_TRUE(PumpUntil([&] { return Ticks >= 3; }));
    Timer.Stop();
    Pump();
    const int Stopped = Ticks;
    Sleep(50);
    Pump();
    EXPECT_EQ(Ticks, Stopped);
    // A tick may end its own timer.
    auto Own = std::make_unique<TRepeatingTimer>(5, [] {});
    int OwnTicks = 0;
    Own = std::make_unique<TRepeatingTimer>(5, [&] {
        ++OwnTicks;
        Own.reset();
    });
    Own->Start();
    ASSERT_TRUE(PumpUntil([&] { return !Own; }));
    Sleep(30);
    Pump();
    EXPECT_EQ(OwnTicks, 1);
}

TEST_F(Application, CallLaterRunsOnceFromWhicheverLoopRuns) {
    int Runs = 0;
    CallLater(0, [&] { ++Runs; });
    CallLater(20, [&] { ++Runs; });
    ASSERT_TRUE(PumpUntil([&] { return Runs == 2; }));
    Sleep(40);
    Pump();
    EXPECT_EQ(Runs, 2);
    // From a nested loop too: the message box's own.
    bool Dismissed = false;
    CallLater(10, [&] { Dismissed = MessageBoxOpen() && CloseMessageBox(); });
    RunMessageBox(Cp1251("Title"), Cp1251("Closed from a call"));
    EXPECT_TRUE(Dismissed);
}

// RunPendingEvents returns though a call keeps posting another.
TEST_F(Application, RunningThePendingEventsEnds) {
    int Runs = 0;
    bool Stop = false;
    TCallQueue Queue;
    std::function<void()> Again = [&] {
        ++Runs;
        if (!Stop) Queue.Post(Again);
    };
    Queue.Post(Again);
    RunPendingEvents(false);
    EXPECT_GE(Runs, 1);
    const int After = Runs;
    RunPendingEvents(false);
    EXPECT_GT(Runs, After);
    // As in every Windows program, timers wait while posted messages keep coming.
    Stop = true;
    RunPendingEvents(false);
    // With WaitForMore, it waits for the next event when none is pending.
    bool Woken = false;
    CallLater(30, [&] { Woken = true; });
    while (!Woken) RunPendingEvents(true);
}

TEST_F(Application, TheScreenTestsSeeAWindowOnceItIsShownAndPainted) {
    TWidget* Form = Make(TWidgetKind::Form, 1);
    SetWidgetName(Form, Cp1251("F_Seen"));
    SetWidgetGeometry(Form, 10, 10, 200, 100);
    EXPECT_FALSE(WindowExposed("F_Seen"));
    SetWidgetVisible(Form, true);
    EXPECT_FALSE(WindowExposed("F_Seen")) << "not painted yet";
    EXPECT_TRUE(PumpUntil([] { return WindowExposed("F_Seen"); }));
    EXPECT_FALSE(WindowExposed("F_Other"));
    SetWidgetVisible(Form, false);
    EXPECT_FALSE(WindowExposed("F_Seen"));
}

}  // namespace

}  // namespace Win32Testing
