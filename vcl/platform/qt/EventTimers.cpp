/*
 * Runs callbacks from Qt's event loop: once after a delay, repeatedly, or as the application
 * starts. Each class keeps a context object in its Impl, so destroying the owner also ends its
 * callbacks. Timers fire only while their thread processes events.
 */
#include "platform/EventTimers.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace Vcl::Platform {

// Timers made with a context object die with it: so do calls not yet made.
struct TCallQueue::TImpl {
    QObject Context;
};

TCallQueue::TCallQueue() : Impl(std::make_unique<TImpl>()) {}

TCallQueue::~TCallQueue() = default;

void TCallQueue::Post(std::function<void()> Call, int DelayMs) {
    QTimer::singleShot(DelayMs, &Impl->Context, std::move(Call));
}

struct TRepeatingTimer::TImpl {
    QObject Context;
    QTimer Timer;
};

TRepeatingTimer::TRepeatingTimer(int IntervalMs, std::function<void()> Tick) : Impl(std::make_unique<TImpl>()) {
    Impl->Timer.setInterval(IntervalMs);
    QObject::connect(&Impl->Timer, &QTimer::timeout, &Impl->Context, std::move(Tick));
}

TRepeatingTimer::~TRepeatingTimer() = default;

// Starting a timer that already runs begins its interval afresh.
void TRepeatingTimer::Start() { Impl->Timer.start(); }

void TRepeatingTimer::Stop() { Impl->Timer.stop(); }

void RunPendingEvents(bool WaitForMore) {
    // With WaitForMoreEvents the call blocks until an event arrives if none is pending.
    QCoreApplication::processEvents(WaitForMore ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents
                                                : QEventLoop::AllEvents);
}

// With no context object, nothing here cancels the call: what it captures must outlive the delay.
void CallLater(int DelayMs, std::function<void()> Call) { QTimer::singleShot(DelayMs, std::move(Call)); }

void WhenApplicationStarts(void (*Started)()) { qAddPreRoutine(Started); }

}  // namespace Vcl::Platform
