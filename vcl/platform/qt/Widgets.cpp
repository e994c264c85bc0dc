// The widgets behind the controls, with Qt Widgets. Every Qt object made here
// belongs to the run-time package: the connections, the lambdas and the
// event overrides all live in its code, so that nothing Qt keeps points into a
// package that may be unloaded once its forms are gone.
#include "platform/Widgets.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/ProcessImage.hpp"
#include "platform/qt/Displays.hpp"
#include "platform/qt/QtText.hpp"
#include "text/Cp1251.hpp"

namespace Vcl::Platform {

// The part of every widget that reports to its control.
class TWidget {
public:
    explicit TWidget(TWidgetKind Kind) : Kind(Kind) {}
    virtual ~TWidget() = default;
    virtual QWidget* Self() = 0;
    bool Graphic() const noexcept { return Kind == TWidgetKind::Label || Kind == TWidgetKind::Graphic; }

    const TWidgetKind Kind;
    std::unique_ptr<TWidgetEvents> Events;  // null once the widget is being destroyed
    bool FixedSize = false;                 // windows only
    std::optional<TFontSpec> WaitingFont;   // set, not yet given to the widget
    bool OnTopAsMade = false;               // windows only: made by a showing not yet activated
};

namespace {

TWidget* WidgetOf(QObject* Object) { return dynamic_cast<TWidget*>(Object); }

QColor ColorOf(int Color) {
    const auto C = static_cast<unsigned>(Color);
    return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF), static_cast<int>((C >> 16) & 0xFF));
}

int ColorFrom(const QColor& C) { return C.red() | (C.green() << 8) | (C.blue() << 16); }

// A click of the left button inside the widget.
bool IsClick(QWidget* Widget, QMouseEvent* Event) {
    return Event->button() == Qt::LeftButton && Widget->rect().contains(Event->position().toPoint());
}

class TFormWidget : public QWidget, public TWidget {
public:
    TFormWidget() : QWidget(nullptr), TWidget(TWidgetKind::Form) {
        setAttribute(Qt::WA_QuitOnClose, false);
        setAutoFillBackground(true);
    }
    QWidget* Self() override { return this; }

protected:
    // The class library decides what closing means: the window stays until
    // the form hides it.
    void closeEvent(QCloseEvent* Event) override {
        Event->ignore();
        if (Events) Events->CloseRequested();
    }
    void resizeEvent(QResizeEvent* Event) override {
        QWidget::resizeEvent(Event);
        if (Events) Events->Resized(Event->size().width(), Event->size().height());
    }
    void mouseReleaseEvent(QMouseEvent* Event) override {
        QWidget::mouseReleaseEvent(Event);
        if (Events && IsClick(this, Event)) Events->Clicked();
    }
};

class TButtonWidget : public QPushButton, public TWidget {
public:
    TButtonWidget() : QPushButton(nullptr), TWidget(TWidgetKind::Button) {
        setAutoDefault(false);
        QObject::connect(this, &QPushButton::clicked, this, [this] {
            if (Events) Events->Clicked();
        });
    }
    QWidget* Self() override { return this; }
};

class TLabelWidget : public QLabel, public TWidget {
public:
    TLabelWidget() : QLabel(nullptr), TWidget(TWidgetKind::Label) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    QWidget* Self() override { return this; }

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override {
        QLabel::mouseReleaseEvent(Event);
        if (Events && IsClick(this, Event)) Events->Clicked();
    }
};

class TPlainWidget : public QWidget, public TWidget {
public:
    explicit TPlainWidget(TWidgetKind Kind) : QWidget(nullptr), TWidget(Kind) {}
    QWidget* Self() override { return this; }

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override {
        QWidget::mouseReleaseEvent(Event);
        if (Events && IsClick(this, Event)) Events->Clicked();
    }
};

// Graphic widgets lie just below the lowest windowed sibling.
void Restack(TWidget* Widget) {
    QWidget* Self = Widget->Self();
    QWidget* Parent = Self->parentWidget();
    if (!Parent || Self->isWindow()) return;
    if (!Widget->Graphic()) {
        Self->raise();
        return;
    }
    for (QObject* Sibling : Parent->children()) {
        TWidget* Other = WidgetOf(Sibling);
        if (Other && Other != Widget && !Other->Graphic()) {
            Self->stackUnder(Other->Self());
            return;
        }
    }
    Self->raise();
}

// The family itself when it is installed, else its substitute when that is.
// Asked for a family that is not installed, Qt has fontconfig sort every
// installed font to find fallbacks for it (once, some milliseconds at start-up)
// before it turns to the substitute that it then shows all the same.
// Installed means listed by the font database. QFontDatabase::hasFamily would
// first have fontconfig resolve the name as an alias, a pass over its whole
// configuration for each name; the names given substitutes are names of
// fonts, which resolve to themselves.
QString ShownFamily(const QString& Family) {
    // Never destroyed, like the rest of the package's registries.
    static QHash<QString, QString>* const Known = new QHash<QString, QString>;
    const auto Found = Known->constFind(Family);
    if (Found != Known->constEnd()) return *Found;
    QString Shown = Family;
    const QString Substitute = QFont::substitute(Family);
    if (Substitute.compare(Family, Qt::CaseInsensitive) != 0) {
        const QStringList Installed = QFontDatabase::families();
        const auto Listed = [&Installed](const QString& Name) {
            return std::find_if(Installed.begin(), Installed.end(),
                                [&Name](const QString& One) { return One.compare(Name, Qt::CaseInsensitive) == 0; });
        };
        // The substitute as the database spells it (Qt keeps substitutes in lower case).
        const auto Found = Listed(Substitute);
        if (Listed(Family) == Installed.end() && Found != Installed.end()) Shown = *Found;
    }
    Known->insert(Family, Shown);
    return Shown;
}

void EndFontWait();

QFont MakeFont(const TFontSpec& Wanted) {
    EndFontWait();
    QFont Font(ShownFamily(ToQString(Wanted.Family)));
    if (Wanted.Height < 0) {
        Font.setPixelSize(std::min(-Wanted.Height, 4096));
    } else if (Wanted.Height > 0) {
        // A positive height is that of a whole line: the largest size whose
        // lines fit it.
        int Size = std::min(Wanted.Height, 4096);
        for (; Size > 1; --Size) {
            Font.setPixelSize(Size);
            if (QFontMetrics(Font).height() <= Wanted.Height) break;
        }
        Font.setPixelSize(Size);
    }
    Font.setBold(Wanted.Bold);
    Font.setItalic(Wanted.Italic);
    Font.setUnderline(Wanted.Underline);
    Font.setStrikeOut(Wanted.StrikeOut);
    if (Wanted.FixedPitch) {
        Font.setFixedPitch(true);
        Font.setStyleHint(QFont::TypeWriter);
    }
    return Font;
}

// Which family a font is shown in is a question for Qt's font database, and
// the first question fills it: fontconfig reads its whole configuration and
// Qt lists every installed font, some milliseconds. A bare Qt program pays
// that when it first draws text, after its window is mapped; a form whose
// controls asked while they were made paid it before its window could be
// mapped. So the fonts of the widgets wait, as they were set, until the
// database is needed anyway: the first window exposed or widget painted, or
// the first font measured.
bool FontsWait = false;

class TFontGate : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Expose || Event->type() == QEvent::Paint) EndFontWait();
        return false;
    }
};

TFontGate* FontGate = nullptr;

void EndFontWait() {
    if (!FontsWait) return;
    FontsWait = false;
    if (FontGate) qApp->removeEventFilter(FontGate);
    for (QWidget* Self : QApplication::allWidgets()) {
        TWidget* Widget = WidgetOf(Self);
        if (!Widget || !Widget->WaitingFont) continue;
        const TFontSpec Font = *Widget->WaitingFont;
        Widget->WaitingFont.reset();
        Self->setFont(MakeFont(Font));
    }
}

QApplication* App = nullptr;
std::string ProgramName;
int ArgC = 1;
char* ArgV[2] = {nullptr, nullptr};

std::vector<QMessageBox*> OpenBoxes;

}  // namespace

TWidget* CreateWidget(TWidgetKind Kind, std::unique_ptr<TWidgetEvents> Events) {
    TWidget* Widget = nullptr;
    switch (Kind) {
    case TWidgetKind::Form: Widget = new TFormWidget; break;
    case TWidgetKind::Button: Widget = new TButtonWidget; break;
    case TWidgetKind::Label: Widget = new TLabelWidget; break;
    case TWidgetKind::Container:
    case TWidgetKind::Graphic: Widget = new TPlainWidget(Kind); break;
    }
    Widget->Self()->hide();
    Widget->Events = std::move(Events);
    return Widget;
}

void DestroyWidget(TWidget* Widget) noexcept {
    if (!Widget) return;
    Widget->Events.reset();
    QWidget* Self = Widget->Self();
    // Another control's widget goes with its control, not with this one.
    const QObjectList Children = Self->children();
    for (QObject* Child : Children)
        if (TWidget* Other = WidgetOf(Child)) {
            Other->Self()->hide();
            Other->Self()->setParent(nullptr);
        }
    delete Self;
}

void SetWidgetParent(TWidget* Widget, TWidget* Parent) {
    QWidget* Self = Widget->Self();
    const bool WasHidden = Self->isHidden();
    Self->setParent(Parent ? Parent->Self() : nullptr);
    if (!WasHidden && Parent) Self->show();
    Restack(Widget);
}

void SetWidgetGeometry(TWidget* Widget, int Left, int Top, int Width, int Height) {
    QWidget* Self = Widget->Self();
    if (Widget->Kind != TWidgetKind::Form) {
        Self->setGeometry(Left, Top, Width, Height);
        return;
    }
    Self->move(Left, Top);
    if (Widget->FixedSize) {
        Self->setFixedSize(Width, Height);
    } else {
        Self->setMinimumSize(0, 0);
        Self->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        Self->resize(Width, Height);
    }
}

void SetWidgetVisible(TWidget* Widget, bool Visible) {
    if (!Widget) return;
    QWidget* Self = Widget->Self();
    // A window's first showing makes its window on the screen, on top of the others.
    if (Visible && Self->isWindow() && !Self->testAttribute(Qt::WA_WState_Created)) Widget->OnTopAsMade = true;
    Self->setVisible(Visible);
}

bool IsWidgetVisible(const TWidget* Widget) { return Widget && const_cast<TWidget*>(Widget)->Self()->isVisible(); }

void SetWidgetEnabled(TWidget* Widget, bool Enabled) { Widget->Self()->setEnabled(Enabled); }

void SetWidgetText(TWidget* Widget, std::string_view Text) {
    QString Shown = ToQString(Text);
    switch (Widget->Kind) {
    case TWidgetKind::Form:
        // "[*]" would be Qt's placeholder for a modification mark.
        Widget->Self()->setWindowTitle(Shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
        break;
    case TWidgetKind::Button: static_cast<TButtonWidget*>(Widget)->setText(Shown); break;
    case TWidgetKind::Label: static_cast<TLabelWidget*>(Widget)->setText(Shown); break;
    default: break;
    }
}

void SetWidgetName(TWidget* Widget, std::string_view Name) { Widget->Self()->setObjectName(ToQString(Name)); }

// Qt's style keys the drawings it caches by palette, and a widget with a
// palette of its own has a new one even when the colours are the same: every
// button shown would leave cache entries behind. So a widget gets a palette
// only where a colour differs from what it would show anyway.
void SetRoleColor(QWidget* Self, std::initializer_list<QPalette::ColorRole> Roles, const QColor& Color) {
    QPalette Palette = Self->palette();
    bool Differs = false;
    for (const QPalette::ColorRole Role : Roles) {
        if (Palette.color(Role) == Color) continue;
        Palette.setColor(Role, Color);
        Differs = true;
    }
    if (Differs) Self->setPalette(Palette);
}

void SetWidgetFont(TWidget* Widget, const TFontSpec& Font, int TextColor) {
    QWidget* Self = Widget->Self();
    if (FontsWait)
        Widget->WaitingFont = Font;
    else
        Self->setFont(MakeFont(Font));
    SetRoleColor(Self, {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}, ColorOf(TextColor));
}

void SetWidgetBackground(TWidget* Widget, bool Fill, int Color) {
    if (Widget->Kind == TWidgetKind::Button) return;  // buttons have the style's face
    QWidget* Self = Widget->Self();
    Self->setAutoFillBackground(Fill);
    if (Fill) SetRoleColor(Self, {QPalette::Window}, ColorOf(Color));
}

void SetWidgetToolTip(TWidget* Widget, std::string_view Tip) { Widget->Self()->setToolTip(ToQString(Tip)); }

void SetWidgetTabStop(TWidget* Widget, bool TabStop) {
    Widget->Self()->setFocusPolicy(TabStop                               ? Qt::StrongFocus
                                   : Widget->Kind == TWidgetKind::Button ? Qt::ClickFocus
                                                                         : Qt::NoFocus);
}

void SetTabChain(const std::vector<TWidget*>& Chain) {
    for (std::size_t I = 1; I < Chain.size(); ++I) QWidget::setTabOrder(Chain[I - 1]->Self(), Chain[I]->Self());
}

void BringWidgetToFront(TWidget* Widget) {
    if (Widget->Self()->isWindow()) {
        Widget->Self()->raise();
        return;
    }
    Restack(Widget);
}

TWidgetEvents* WidgetEventsAt(TWidget* Parent, int X, int Y) {
    QWidget* ParentSelf = Parent->Self();
    QWidget* Found = ParentSelf->childAt(X, Y);
    while (Found && Found->parentWidget() != ParentSelf) Found = Found->parentWidget();
    TWidget* Widget = Found ? WidgetOf(Found) : nullptr;
    return Widget ? Widget->Events.get() : nullptr;
}

void SetLabelLayout(TWidget* Label, THorizontal Horizontal, TVertical Vertical, bool WordWrap) {
    auto* Self = static_cast<TLabelWidget*>(Label);
    Qt::Alignment Align = Horizontal == THorizontal::Right    ? Qt::AlignRight
                          : Horizontal == THorizontal::Center ? Qt::AlignHCenter
                                                              : Qt::AlignLeft;
    Align |= Vertical == TVertical::Bottom   ? Qt::AlignBottom
             : Vertical == TVertical::Center ? Qt::AlignVCenter
                                             : Qt::AlignTop;
    Self->setAlignment(Align);
    Self->setWordWrap(WordWrap);
}

void MeasureText(const TFontSpec& Font, std::string_view Text, int WrapWidth, int& Width, int& Height) {
    const QFontMetrics Metrics(MakeFont(Font));
    const QString Shown = ToQString(Text);
    // The same measure as QLabel's own for plain text.
    const QRect Box = WrapWidth > 0 ? Metrics.boundingRect(QRect(0, 0, WrapWidth, 2000), Qt::TextWordWrap, Shown)
                                    : Metrics.boundingRect(QRect(0, 0, 2000, 2000), 0, Shown);
    Width = Box.width();
    Height = Box.height();
}

void SetWindowBorder(TWidget* Window, TBorder Border) {
    QWidget* Self = Window->Self();
    const bool Visible = Self->isVisible();
    Qt::WindowFlags Flags = Qt::Window;
    switch (Border) {
    case TBorder::None: Flags |= Qt::FramelessWindowHint; break;
    case TBorder::Tool:
    case TBorder::SizeableTool: Flags = Qt::Tool; break;
    default: break;
    }
    Window->FixedSize = Border == TBorder::Fixed || Border == TBorder::Tool;
    Self->setWindowFlags(Flags);
    if (Visible) Self->show();
}

void SetWindowModal(TWidget* Window, bool Modal) {
    Window->Self()->setWindowModality(Modal ? Qt::ApplicationModal : Qt::NonModal);
}

void ActivateWindow(TWidget* Window) {
    QWidget* Self = Window->Self();
    if (!Self->isVisible()) return;
    // A window just made lies on top already. Raising it anyway has the X
    // server report a new stacking, which Qt follows with round trips to learn
    // the window's place and frame again, before the window is first drawn.
    const bool OnTop = std::exchange(Window->OnTopAsMade, false);
    // The offscreen and minimal platforms cannot raise a window, and say so
    // on every attempt.
    const QString Platform = QGuiApplication::platformName();
    if (!OnTop && Platform != QLatin1String("offscreen") && Platform != QLatin1String("minimal")) Self->raise();
    Self->activateWindow();
}

void ScreenSize(int& Width, int& Height) {
    const QScreen* Screen = App ? QGuiApplication::primaryScreen() : nullptr;
    const QRect Area = Screen ? Screen->geometry() : QRect(0, 0, 800, 600);
    Width = Area.width();
    Height = Area.height();
}

bool SystemColor(int Index, int& Color) {
    if (!App) return false;
    const QPalette Palette = QApplication::palette();
    QPalette::ColorGroup Group = QPalette::Active;
    QPalette::ColorRole Role;
    switch (Index) {
    case 0:
    case 1:
    case 4:
    case 10:
    case 11: Role = QPalette::Window; break;  // scroll bar, desktop, menu, borders
    case 2:
    case 13: Role = QPalette::Highlight; break;  // active caption, highlight
    case 3:
        Role = QPalette::Highlight;
        Group = QPalette::Inactive;
        break;                             // inactive caption
    case 5: Role = QPalette::Base; break;  // window
    case 6:
    case 21: Role = QPalette::Shadow; break;  // frame, 3D dark shadow
    case 7:
    case 8: Role = QPalette::WindowText; break;  // menu text, window text
    case 9:
    case 14: Role = QPalette::HighlightedText; break;  // caption text, highlighted text
    case 12:
    case 16: Role = QPalette::Dark; break;    // work space, button shadow
    case 15: Role = QPalette::Button; break;  // button face
    case 17:
        Role = QPalette::Text;
        Group = QPalette::Disabled;
        break;                                    // grey text
    case 18: Role = QPalette::ButtonText; break;  // button text
    case 19:
        Role = QPalette::HighlightedText;
        Group = QPalette::Inactive;
        break;                                     // inactive caption text
    case 20: Role = QPalette::Light; break;        // button highlight
    case 22: Role = QPalette::Midlight; break;     // 3D light
    case 23: Role = QPalette::ToolTipText; break;  // info text
    case 24: Role = QPalette::ToolTipBase; break;  // info background
    default: return false;
    }
    Color = ColorFrom(Palette.color(Group, Role));
    return true;
}

bool ClickWidget(TWidget* Widget) {
    if (!Widget) return false;
    QWidget* Self = Widget->Self();
    if (!Self->isVisible() || !Self->isEnabled()) return false;
    // While a modal window is open, every other window takes no input.
    const QWindow* Modal = QGuiApplication::modalWindow();
    if (Modal && Modal != Self->window()->windowHandle()) return false;
    const QPoint Middle(Self->width() / 2, Self->height() / 2);
    // The user's click lands on whatever lies on top there.
    if (!Self->isWindow()) {
        QWidget* Window = Self->window();
        QWidget* OnTop = Window->childAt(Self->mapTo(Window, Middle));
        if (OnTop != Self && !Self->isAncestorOf(OnTop)) return false;
    }
    const QPointF Local(Middle);
    const QPointF Global(Self->mapToGlobal(Middle));
    QMouseEvent Press(QEvent::MouseButtonPress, Local, Global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Self, &Press);
    QMouseEvent Release(QEvent::MouseButtonRelease, Local, Global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Self, &Release);
    return true;
}

void RequestClose(TWidget* Window) { Window->Self()->close(); }

void ResizeWindow(TWidget* Window, int Width, int Height) { Window->Self()->resize(Width, Height); }

std::string StartApplication() {
    if (App) return std::string();
    if (const std::string Problem = DisplayProblem(); !Problem.empty()) return Utf8ToCp1251(Problem);
    // Qt names the windows' class after it: the executable's own name, not
    // the name of a link that started it.
    ProgramName = ExecutablePath();
    ArgV[0] = ProgramName.data();
    ArgC = 1;
    App = new QApplication(ArgC, ArgV);
    // Run ends when the main form closes, not when the last window does.
    QApplication::setQuitOnLastWindowClosed(false);
    FontsWait = true;
    FontGate = new TFontGate(App);
    App->installEventFilter(FontGate);
    // The fonts of the original platform, where they are not installed.
    const QString Sans = QStringLiteral("DejaVu Sans");
    for (const char* Family :
         {"MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "Arial"})
        QFont::insertSubstitution(QString::fromLatin1(Family), Sans);
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif"));
    return std::string();
}

void StopApplication() noexcept {
    delete App;
    App = nullptr;
    FontGate = nullptr;  // went with it
    FontsWait = false;
}

bool ApplicationStarted() noexcept { return App != nullptr; }

void SetApplicationIcon(int Width, int Height, std::span<const std::uint32_t> Pixels) {
    if (!App || Width <= 0 || Height <= 0 || Width > 1024 || Height > 1024 ||
        Pixels.size() != static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
        return;
    // An image of this format holds each pixel as one 0xAARRGGBB word, as the icon does.
    const QImage Image =
        QImage(reinterpret_cast<const uchar*>(Pixels.data()), Width, Height, Width * 4, QImage::Format_ARGB32).copy();
    // Every top-level window without an icon of its own shows this one.
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(Image)));
}

void ProcessEvents() {
    if (App) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct TEventLoop::TImpl {
    QEventLoop Loop;
};

TEventLoop::TEventLoop() : Impl(new TImpl) {}

TEventLoop::~TEventLoop() { delete Impl; }

void TEventLoop::Run() { Impl->Loop.exec(); }

void TEventLoop::Quit() { Impl->Loop.quit(); }

void QueueCall(TWidget* Context, std::function<void()> Call) {
    QTimer::singleShot(0, Context->Self(), std::move(Call));
}

void RunMessageBox(std::string_view Title, std::string_view Text) {
    QMessageBox Box(QMessageBox::Critical, ToQString(Title), ToQString(Text), QMessageBox::Ok);
    Box.setTextFormat(Qt::PlainText);
    Box.setWindowModality(Qt::ApplicationModal);
    OpenBoxes.push_back(&Box);
    struct TPop {
        ~TPop() { OpenBoxes.pop_back(); }
    } Pop;
    Box.exec();
}

bool MessageBoxOpen() noexcept { return !OpenBoxes.empty() && OpenBoxes.back()->isVisible(); }

std::string MessageBoxText() { return OpenBoxes.empty() ? std::string() : FromQString(OpenBoxes.back()->text()); }

std::string MessageBoxTitle() {
    return OpenBoxes.empty() ? std::string() : FromQString(OpenBoxes.back()->windowTitle());
}

bool CloseMessageBox() {
    if (OpenBoxes.empty()) return false;
    QAbstractButton* Ok = OpenBoxes.back()->button(QMessageBox::Ok);
    if (!Ok) return false;
    Ok->click();
    return true;
}

}  // namespace Vcl::Platform
