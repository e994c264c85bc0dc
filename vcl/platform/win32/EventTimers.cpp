// Placeholder until the user32 backend lands.
#include "platform/EventTimers.hpp"
namespace Vcl::Platform {
struct TCallQueue::TImpl {};
TCallQueue::TCallQueue() {}
TCallQueue::~TCallQueue() {}
void TCallQueue::Post(std::function<void()>, int) {}
struct TRepeatingTimer::TImpl {};
TRepeatingTimer::TRepeatingTimer(int, std::function<void()>) {}
TRepeatingTimer::~TRepeatingTimer() {}
void TRepeatingTimer::Start() {}
void TRepeatingTimer::Stop() {}
void RunPendingEvents(bool) {}
void CallLater(int, std::function<void()>) {}
void WhenApplicationStarts(void (*)()) {}
}  // namespace Vcl::Platform
