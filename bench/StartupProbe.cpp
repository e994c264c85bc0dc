// Preloaded into a Qt program by StartupBench: once the event loop is about to
// wait with a top-level window shown and exposed, writes the time, the time
// its application object was being made (CLOCK_MONOTONIC, in nanoseconds),
// the window system's id of the window and its title to the descriptor named
// by DORV_STARTUP_PROBE_FD, and ends the process at once. The same probe times
// both programs, so that whatever it costs is on both sides.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

const QWindow* ShownWindow() {
    for (const QWindow* Window : QGuiApplication::topLevelWindows())
        if (Window->isVisible() && Window->isExposed()) return Window;
    return nullptr;
}

long long Now() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return static_cast<long long>(T.tv_sec) * 1000000000LL + T.tv_nsec;
}

// When Qt ran its start-up routines: what came before is the loading of the
// program and its libraries and the start of Qt's platform.
long long ApplicationMade = 0;

// The times, the id and the title of the window: the driver tells by them
// that it timed the window it meant, and which window's mapping to take.
[[noreturn]] void Report(const QWindow* Window) {
    char Line[256];
    const int Length =
        std::snprintf(Line, sizeof Line, "%lld %lld %llu %s\n", Now(), ApplicationMade,
                      static_cast<unsigned long long>(Window->winId()), Window->title().toUtf8().left(200).constData());
    const char* Fd = std::getenv("DORV_STARTUP_PROBE_FD");
    [[maybe_unused]] const ssize_t Written = write(Fd ? std::atoi(Fd) : 2, Line, static_cast<std::size_t>(Length));
    _exit(0);
}

// Runs while the application object is being made; the watch starts with
// the first turn of the event loop.
void Watch() {
    ApplicationMade = Now();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QTimer::singleShot(0, [] {
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [] {
            if (const QWindow* Window = ShownWindow()) Report(Window);
        });
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Watch)
