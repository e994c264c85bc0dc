// Placeholder until the user32 backend lands.
#include "platform/Widgets.hpp"
#include <stdexcept>
namespace Vcl::Platform {
class TWidget {};
TWidget* CreateWidget(TWidgetKind, std::unique_ptr<TWidgetEvents>) { return new TWidget; }
void DestroyWidget(TWidget* W) noexcept { delete W; }
void SetWidgetParent(TWidget*, TWidget*) {}
void SetWidgetGeometry(TWidget*, int, int, int, int) {}
void SetWidgetVisible(TWidget*, bool) {}
bool IsWidgetVisible(const TWidget*) { return false; }
void SetWidgetEnabled(TWidget*, bool) {}
void SetWidgetText(TWidget*, std::string_view) {}
void SetWidgetName(TWidget*, std::string_view) {}
void SetWidgetFont(TWidget*, const TFontSpec&, int) {}
void SetWidgetBackground(TWidget*, bool, int) {}
void SetWidgetToolTip(TWidget*, std::string_view) {}
void SetWidgetTabStop(TWidget*, bool) {}
void SetTabChain(const std::vector<TWidget*>&) {}
void BringWidgetToFront(TWidget*) {}
TWidgetEvents* WidgetEventsAt(TWidget*, int, int) { return nullptr; }
void SetLabelLayout(TWidget*, THorizontal, TVertical, bool) {}
void MeasureText(const TFontSpec&, std::string_view T, int, int& W, int& H) { W = int(T.size()) * 6; H = 13; }
void SetWindowBorder(TWidget*, TBorder) {}
void SetWindowModal(TWidget*, bool) {}
void ActivateWindow(TWidget*) {}
void ScreenSize(int& W, int& H) { W = 1024; H = 768; }
bool SystemColor(int, int&) { return false; }
bool ClickWidget(TWidget*) { return false; }
void RequestClose(TWidget*) {}
void ResizeWindow(TWidget*, int, int) {}
static bool Started = false;
std::string StartApplication() { Started = true; return {}; }
void StopApplication() noexcept { Started = false; }
bool ApplicationStarted() noexcept { return Started; }
void SetApplicationIcon(int, int, std::span<const std::uint32_t>) {}
void ProcessEvents() {}
struct TEventLoop::TImpl { bool Quit = false; };
TEventLoop::TEventLoop() : Impl(new TImpl) {}
TEventLoop::~TEventLoop() { delete Impl; }
void TEventLoop::Run() {}
void TEventLoop::Quit() { Impl->Quit = true; }
void QueueCall(TWidget*, std::function<void()>) {}
void RunMessageBox(std::string_view, std::string_view) {}
bool MessageBoxOpen() noexcept { return false; }
std::string MessageBoxText() { return {}; }
std::string MessageBoxTitle() { return {}; }
bool CloseMessageBox() { return false; }
}  // namespace Vcl::Platform
