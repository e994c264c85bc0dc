// The host's main window built from its form description against the same
// window built in code: with the class library's components, and with Qt
// widgets made and placed directly. None of them is shown.
#include <QFont>
#include <QPushButton>
#include <QWidget>

#include "BenchSupport.hpp"
#include "Fmain.h"

namespace {

using Bench::AddPair;
using Bench::Guard;
using Bench::RunPair;
using Bench::TGroup;

void FromDescription() { delete new TF_Main(nullptr); }

// Every property that Fmain.dfm gives, in the order it gives them.
struct TButtonRow {
    const char* Name;
    int Top;
    int TabOrder;
};
const TButtonRow Buttons[] = {{"Bt_RtBpl", 4, 0}, {"Bt_DynBpl", 32, 1}, {"Bt_DynBpl2", 60, 2}};

void Clicked(TObject*) {}

void ComponentsInCode() {
    auto* Form = new TForm(nullptr);
    Form->Name = "F_Main";
    Form->SetBounds(275, 161, 246, 258);
    Form->Caption = "F_Main";
    Form->Color = clBtnFace;
    Form->Font->Charset = DEFAULT_CHARSET;
    Form->Font->Color = clWindowText;
    Form->Font->Height = -13;
    Form->Font->Name = "MS Sans Serif";
    Form->Font->Style = TFontStyles();
    Form->OldCreateOrder = false;
    Form->PixelsPerInch = 120;
    Form->TextHeight = 16;
    for (const TButtonRow& Row : Buttons) {
        auto* Button = new TButton(Form);
        Button->Name = Row.Name;
        Button->Parent = Form;
        Button->SetBounds(4, Row.Top, 85, 25);
        Button->Caption = Row.Name;
        Button->TabOrder = Row.TabOrder;
        Button->OnClick = Clicked;
    }
    delete Form;
}

// What the widgets of that window are to Qt: a top-level widget of the client
// size, the font that "MS Sans Serif" stands for, three buttons.
void QtByHand() {
    QFont Font(QStringLiteral("DejaVu Sans"));
    Font.setPixelSize(13);
    auto* Window = new QWidget;
    Window->setObjectName(QStringLiteral("F_Main"));
    Window->setWindowTitle(QStringLiteral("F_Main"));
    Window->setGeometry(275, 161, 238, 230);
    Window->setFont(Font);
    for (const TButtonRow& Row : Buttons) {
        auto* Button = new QPushButton(QString::fromLatin1(Row.Name), Window);
        Button->setObjectName(QString::fromLatin1(Row.Name));
        Button->setGeometry(4, Row.Top, 85, 25);
        QObject::connect(Button, &QPushButton::clicked, [] {});
    }
    delete Window;
}

template <class TOurs, class TFloor>
void AddFormPair(const char* Name, const char* Ours, const char* Floor, TOurs OursBody, TFloor FloorBody) {
    AddPair(TGroup::Forms, Name, Ours, Floor, 0, [OursBody, FloorBody](benchmark::State& State) {
        Guard(State, [&] { RunPair(State, 1, OursBody, FloorBody); });
    });
}

const bool Registered = [] {
    AddFormPair("form-vs-components", "TF_Main from Fmain.dfm", "TForm and 3 TButton in code", FromDescription,
                ComponentsInCode);
    AddFormPair("form-vs-qt", "TF_Main from Fmain.dfm", "QWidget and 3 QPushButton", FromDescription, QtByHand);
    AddFormPair("components-vs-qt", "TForm and 3 TButton in code", "QWidget and 3 QPushButton", ComponentsInCode,
                QtByHand);
    return true;
}();

}  // namespace
