/*
 * Reads back what Qt holds for the program's windows, controls, icon and message box, and hands it
 * on as plain strings, numbers and pixels. Windows and controls are looked up by object name on
 * each call, and no widget pointer is kept between calls. Pictures share one form, rows of
 * 0xAARRGGBB words from the top down, whether grabbed from a window or exchanged with a PNG file.
 */
#include "platform/ScreenLook.hpp"

#include <algorithm>
#include <cstddef>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

namespace Vcl::Platform {

namespace {

// Hidden windows are found too. Where two windows share a name, the one Qt lists first is
// returned.
QWidget* TopLevel(const std::string& Name) {
    for (QWidget* Candidate : QApplication::topLevelWidgets())
        if (Candidate->objectName() == QString::fromStdString(Name) && Candidate->isWindow()) return Candidate;
    return nullptr;
}

// An empty widget name means the window itself. The search goes through all descendants, so a
// control nested in a container needs no path.
QWidget* Find(const std::string& Window, const std::string& Widget) {
    QWidget* Found = TopLevel(Window);
    if (!Found || Widget.empty()) return Found;
    return Found->findChild<QWidget*>(QString::fromStdString(Widget));
}

}  // namespace

bool WindowExposed(const std::string& Window) {
    const QWidget* Found = TopLevel(Window);
    // The handle is null until the window is first created on the platform, so it is tested before
    // use.
    return Found && Found->windowHandle() && Found->windowHandle()->isExposed();
}

// False, with Font untouched, for an empty widget name as well as an unknown one. A font set in
// points gives PixelSize -1, while ResolvedPixelSize still holds a real size.
bool ShownFont(const std::string& Window, const std::string& Widget, TShownFont& Font) {
    const QWidget* Child = Widget.empty() ? nullptr : Find(Window, Widget);
    if (!Child) return false;
    const QFont& Asked = Child->font();
    const QFontInfo Resolved(Asked);
    Font.Family = Asked.family().toStdString();
    Font.PixelSize = Asked.pixelSize();
    Font.ResolvedFamily = Resolved.family().toStdString();
    Font.ResolvedPixelSize = Resolved.pixelSize();
    Font.Bold = Asked.bold();
    Font.Italic = Asked.italic();
    return true;
}

bool ShownWidget(const std::string& Window, const std::string& Widget, TShownWidget& Shown) {
    QWidget* Found = Find(Window, Widget);
    if (!Found) return false;
    Shown = TShownWidget();
    // Left and Top keep their defaults for a window.
    if (Found->isWindow()) {
        Shown.Width = Found->width();
        Shown.Height = Found->height();
        Shown.Text = Found->windowTitle().toStdString();
        Shown.Visible = Found->isVisible();
        Shown.HasIcon = !Found->windowIcon().isNull();
        return true;
    }
    Shown.Left = Found->x();
    Shown.Top = Found->y();
    Shown.Width = Found->width();
    Shown.Height = Found->height();
    // Judged relative to the window: a control in a window not yet shown still counts as visible,
    // unless it or a parent in between is hidden.
    Shown.Visible = Found->isVisibleTo(Found->window());
    if (const auto* Button = qobject_cast<const QAbstractButton*>(Found)) Shown.Text = Button->text().toStdString();
    if (const auto* Label = qobject_cast<const QLabel*>(Found)) {
        Shown.Text = Label->text().toStdString();
        const Qt::Alignment Align = Label->alignment();
        // Alignment is a set of flags; with neither right nor centre set, the text counts as left.
        Shown.Horizontal = Align & Qt::AlignRight     ? THorizontal::Right
                           : Align & Qt::AlignHCenter ? THorizontal::Center
                                                      : THorizontal::Left;
        Shown.Vertical = Align & Qt::AlignBottom    ? TVertical::Bottom
                         : Align & Qt::AlignVCenter ? TVertical::Center
                                                    : TVertical::Top;
        Shown.WordWrap = Label->wordWrap();
    }
    return true;
}

// Hidden windows count as well.
int TopLevelWindowCount() { return static_cast<int>(QApplication::topLevelWidgets().size()); }

bool ModalWindowOpen() { return QGuiApplication::modalWindow() != nullptr; }

std::string ShownMessageBoxText() {
    const auto* Box = qobject_cast<const QMessageBox*>(QApplication::activeModalWidget());
    return Box ? Box->text().toStdString() : std::string();
}

bool ShownApplicationIcon(int Size, std::vector<std::uint32_t>& Pixels) {
    const QIcon Icon = QApplication::windowIcon();
    if (Icon.isNull() || Size <= 0) return false;
    const QImage Image = Icon.pixmap(Size, Size).toImage().convertToFormat(QImage::Format_ARGB32);
    // QIcon does not scale up: a 16 pixel icon asked for at 32 comes back as 16 by 16 and is
    // refused here, before Pixels is cleared.
    if (Image.width() != Size || Image.height() != Size) return false;
    Pixels.clear();
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) Pixels.push_back(Image.pixel(X, Y));
    return true;
}

namespace {

// A null image gives a picture of 0 by 0 without pixels.
TPicture PictureOf(const QImage& Source) {
    const QImage Image = Source.convertToFormat(QImage::Format_ARGB32);
    TPicture Picture;
    Picture.Width = Image.width();
    Picture.Height = Image.height();
    Picture.Pixels.reserve(static_cast<std::size_t>(Picture.Width) * static_cast<std::size_t>(Picture.Height));
    for (int Y = 0; Y < Picture.Height; ++Y) {
        const auto* Row = reinterpret_cast<const QRgb*>(Image.constScanLine(Y));
        Picture.Pixels.insert(Picture.Pixels.end(), Row, Row + Picture.Width);
    }
    return Picture;
}

}  // namespace

bool WindowPicture(const std::string& Window, TPicture& Picture) {
    QWidget* Found = TopLevel(Window);
    if (!Found) return false;
    // The grab draws the widget and its children afresh, so a covered window comes out whole,
    // without its frame.
    Picture = PictureOf(Found->grab().toImage());
    return true;
}

std::string WritePicture(const TPicture& Picture, const std::string& Path) {
    if (Picture.Width <= 0 || Picture.Height <= 0 ||
        Picture.Pixels.size() != static_cast<std::size_t>(Picture.Width) * static_cast<std::size_t>(Picture.Height))
        return "the picture has no pixels or not Width by Height of them";
    QImage Image(Picture.Width, Picture.Height, QImage::Format_ARGB32);
    // Copied row by row, since QImage finds its own row starts; with Width 3, row 2 begins at
    // pixel 6.
    for (int Y = 0; Y < Picture.Height; ++Y)
        std::copy_n(Picture.Pixels.begin() + static_cast<std::ptrdiff_t>(Y) * Picture.Width, Picture.Width,
                    reinterpret_cast<QRgb*>(Image.scanLine(Y)));
    QImageWriter Writer(QString::fromStdString(Path), "png");
    if (!Writer.write(Image)) return Writer.errorString().toStdString();
    return {};
}

// Returns an empty string on success, else Qt's reason, and then Picture is left as it was.
std::string ReadPicture(const std::string& Path, TPicture& Picture) {
    QImageReader Reader(QString::fromStdString(Path), "png");
    const QImage Image = Reader.read();
    if (Image.isNull()) return Reader.errorString().toStdString();
    Picture = PictureOf(Image);
    return {};
}

}  // namespace Vcl::Platform
