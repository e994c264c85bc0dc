// Calls made from the window system's event loop, whichever loop runs, nested
// modal ones included: for code that must act while a modal window waits,
// such as the scripts that drive windows in tests. They keep no state of
// their own, so any module may link them.
#pragma once

#include <functional>
#include <memory>

namespace Vcl::Platform {

// Calls posted here run from the event loop after their delay, unless the
// queue is gone by then.
class TCallQueue {
public:
    TCallQueue();
    ~TCallQueue();
    TCallQueue(const TCallQueue&) = delete;
    TCallQueue& operator=(const TCallQueue&) = delete;
    void Post(std::function<void()> Call, int DelayMs = 0);

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

// Calls Tick every IntervalMs from the event loop while started.
class TRepeatingTimer {
public:
    TRepeatingTimer(int IntervalMs, std::function<void()> Tick);
    ~TRepeatingTimer();
    TRepeatingTimer(const TRepeatingTimer&) = delete;
    TRepeatingTimer& operator=(const TRepeatingTimer&) = delete;
    void Start();
    void Stop();

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

// Runs what is pending in the event loop; with WaitForMore, waits for an event
// first when none is pending.
void RunPendingEvents(bool WaitForMore);
// Calls Call from the event loop after DelayMs, for the life of the process.
void CallLater(int DelayMs, std::function<void()> Call);
// Calls Started once the window system's application object has been made,
// before the program goes on; for code preloaded into a program.
void WhenApplicationStarts(void (*Started)());

}  // namespace Vcl::Platform
