// The floor of Dorvexe's start-up: a bare Qt Widgets program that shows the
// same window (title, place, client size, font and three buttons) and
// nothing else.
#include <QApplication>
#include <QFont>
#include <QPushButton>
#include <QWidget>

int main(int ArgC, char** ArgV) {
    QApplication App(ArgC, ArgV);
    QWidget Window;
    Window.setWindowTitle(QStringLiteral("F_Main"));
    // Fmain.dfm's 246 by 258 less the frame it was designed with.
    Window.move(275, 161);
    Window.resize(238, 230);
    QFont Font(QStringLiteral("DejaVu Sans"));
    Font.setPixelSize(13);
    Window.setFont(Font);
    const struct {
        const char* Caption;
        int Top;
    } Buttons[] = {{"Bt_RtBpl", 4}, {"Bt_DynBpl", 32}, {"Bt_DynBpl2", 60}};
    for (const auto& B : Buttons)
        (new QPushButton(QString::fromLatin1(B.Caption), &Window))->setGeometry(4, B.Top, 85, 25);
    Window.show();
    return App.exec();
}
