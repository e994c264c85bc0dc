// Calls from the event loop, on message-only windows of this module: each
// queue, timer and single call has a window of its own, which its timers and
// posted messages die with. So nothing here keeps state beside the thread's
// message queue, and every module that links it has calls of its own.
#include "platform/EventTimers.hpp"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <utility>

#include "platform/win32/MessagePump.hpp"
#include "platform/win32/StartWatch.hpp"

namespace Vcl::Platform {

namespace {

constexpr wchar_t ClassName[] = L"Vcl50.EventTimer";
constexpr UINT RunPosted = WM_APP + 1;

// What a window of the class does with its messages.
class TReceiver {
public:
    virtual ~TReceiver() = default;
    virtual void Receive(HWND Window, UINT Message, WPARAM W) = 0;
};

void Report(const char* Where) noexcept {
    try {
        throw;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "An exception left %s: %s\n", Where, E.what());
    } catch (...) {
        std::fprintf(stderr, "An exception left %s\n", Where);
    }
}

LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_NCCREATE)
        SetWindowLongPtrW(Window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams));
    if (Message == WM_TIMER || Message == RunPosted || Message == Win32::ApplicationStartedMessage) {
        // The receiver may be gone when the call returns: nothing of it is used after.
        if (auto* Receiver = reinterpret_cast<TReceiver*>(GetWindowLongPtrW(Window, GWLP_USERDATA))) try {
                Receiver->Receive(Window, Message, W);
            } catch (...) {
                Report("a call from the event loop");
            }
        return 0;
    }
    return DefWindowProcW(Window, Message, W, L);
}

HINSTANCE ThisModule() {
    HMODULE Module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Procedure), &Module);
    return Module;
}

HWND MakeWindow(TReceiver* Receiver, const wchar_t* Title = L"") {
    const HINSTANCE Module = ThisModule();
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    if (!GetClassInfoExW(Module, ClassName, &Class)) {
        Class.lpfnWndProc = &Procedure;
        Class.hInstance = Module;
        Class.lpszClassName = ClassName;
        RegisterClassExW(&Class);
    }
    return CreateWindowExW(0, ClassName, Title, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Module, Receiver);
}

// A message now, or a timer for a delay.
bool Schedule(HWND Window, UINT_PTR Id, int DelayMs) {
    if (DelayMs <= 0 && PostMessageW(Window, RunPosted, Id, 0)) return true;
    return SetTimer(Window, Id, static_cast<UINT>(DelayMs > 0 ? DelayMs : USER_TIMER_MINIMUM), nullptr) != 0;
}

}  // namespace

struct TCallQueue::TImpl : TReceiver {
    HWND Window = nullptr;
    std::map<UINT_PTR, std::function<void()>> Pending;
    UINT_PTR Next = 1;

    ~TImpl() override {
        if (Window) DestroyWindow(Window);
    }
    void Receive(HWND Handle, UINT Message, WPARAM Id) override {
        if (Message == WM_TIMER) KillTimer(Handle, Id);
        const auto Found = Pending.find(Id);
        if (Found == Pending.end()) return;
        std::function<void()> Call = std::move(Found->second);
        Pending.erase(Found);
        Call();
    }
};

TCallQueue::TCallQueue() : Impl(std::make_unique<TImpl>()) {}

TCallQueue::~TCallQueue() = default;

void TCallQueue::Post(std::function<void()> Call, int DelayMs) {
    if (!Impl->Window) Impl->Window = MakeWindow(Impl.get());
    if (!Impl->Window) return;
    const UINT_PTR Id = Impl->Next++;
    Impl->Pending.emplace(Id, std::move(Call));
    if (!Schedule(Impl->Window, Id, DelayMs)) Impl->Pending.erase(Id);
}

struct TRepeatingTimer::TImpl : TReceiver {
    int IntervalMs = 0;
    std::shared_ptr<std::function<void()>> Tick;
    HWND Window = nullptr;

    ~TImpl() override {
        if (Window) DestroyWindow(Window);
    }
    void Receive(HWND, UINT Message, WPARAM) override {
        if (Message != WM_TIMER) return;
        // Kept alive by the copy should the tick delete the timer.
        const std::shared_ptr<std::function<void()>> Keep = Tick;
        (*Keep)();
    }
};

TRepeatingTimer::TRepeatingTimer(int IntervalMs, std::function<void()> Tick) : Impl(std::make_unique<TImpl>()) {
    Impl->IntervalMs = IntervalMs;
    Impl->Tick = std::make_shared<std::function<void()>>(std::move(Tick));
}

TRepeatingTimer::~TRepeatingTimer() = default;

void TRepeatingTimer::Start() {
    if (!Impl->Window) Impl->Window = MakeWindow(Impl.get());
    if (Impl->Window)
        SetTimer(Impl->Window, 1, static_cast<UINT>(Impl->IntervalMs > 0 ? Impl->IntervalMs : USER_TIMER_MINIMUM),
                 nullptr);
}

void TRepeatingTimer::Stop() {
    if (Impl->Window) KillTimer(Impl->Window, 1);
}

void RunPendingEvents(bool WaitForMore) { Win32::RunPending(WaitForMore); }

namespace {

// One call, whose window goes once it has run.
struct TSingleCall : TReceiver {
    std::function<void()> Call;
    void Receive(HWND Window, UINT, WPARAM) override {
        std::unique_ptr<TSingleCall> Self(this);
        const std::function<void()> Run = std::move(Call);
        DestroyWindow(Window);
        Self.reset();
        Run();
    }
};

// Told when the application object is made, each time it is.
struct TStartWatch : TReceiver {
    void (*Started)() = nullptr;
    void Receive(HWND, UINT Message, WPARAM) override {
        if (Message == Win32::ApplicationStartedMessage) Started();
    }
};

}  // namespace

void CallLater(int DelayMs, std::function<void()> Call) {
    auto Single = std::make_unique<TSingleCall>();
    Single->Call = std::move(Call);
    const HWND Window = MakeWindow(Single.get());
    if (!Window) return;
    if (!Schedule(Window, 1, DelayMs)) {
        DestroyWindow(Window);
        return;
    }
    Single.release();  // owned by its window until it runs
}

void WhenApplicationStarts(void (*Started)()) {
    auto Watch = std::make_unique<TStartWatch>();
    Watch->Started = Started;
    if (!MakeWindow(Watch.get(), Win32::StartWatchTitle)) return;
    Watch.release();  // for the life of the process
    if (!Win32::ThreadMessageWindows(Win32::CallsWindowTitle).empty()) Started();
}

}  // namespace Vcl::Platform
