/*
 * Finds widgets by object name and reports whether a window is exposed and which font a widget
 * inside it has.
 */
#include "platform/ScreenLook.hpp"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace Vcl::Platform {

namespace {

QWidget* TopLevel(const std::string& Name) {
    for (QWidget* Candidate : QApplication::topLevelWidgets())
        if (Candidate->objectName() == QString::fromStdString(Name) && Candidate->isWindow()) return Candidate;
    return nullptr;
}

}  // namespace

bool WindowExposed(const std::string& Window) {
    const QWidget* Found = TopLevel(Window);
    // A widget has no window handle until its native window is made, so one never shown counts as
    // not exposed.
    return Found && Found->windowHandle() && Found->windowHandle()->isExposed();
}

bool ShownFont(const std::string& Window, const std::string& Widget, TShownFont& Font) {
    const QWidget* Found = TopLevel(Window);
    const QWidget* Child = Found ? Found->findChild<QWidget*>(QString::fromStdString(Widget)) : nullptr;
    if (!Child) return false;
    Font.Family = Child->font().family().toStdString();
    // This is -1 when the font's size was set in points.
    Font.PixelSize = Child->font().pixelSize();
    return true;
}

}  // namespace Vcl::Platform
