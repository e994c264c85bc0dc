/*
 * Implements a button and a text label over the platform's widgets and publishes their properties.
 * Label setters store the new value first, then call a helper that reads the fields and passes the
 * result to the widget. Caption text goes through DisplayText both for showing and for measuring,
 * so an automatic size fits what is shown. AdjustSize turns that measurement into new bounds.
 */
#include "Stdctrls.hpp"

#include "Forms.hpp"
#include "PlatformText.hpp"
#include "platform/Widgets.hpp"

namespace Stdctrls {

using System::AnsiString;
namespace Platform = Vcl::Platform;

// Must stay defined above LabelClass, which takes it while being constructed: namespace-scope
// objects of one source file are initialized in order of definition.
const Classes::TTypeInfo TextLayoutInfo{
    Classes::tkEnumeration, "TTextLayout", {{tlTop, "tlTop"}, {tlCenter, "tlCenter"}, {tlBottom, "tlBottom"}}};

// ----------------------------------------------------------------- TButton

TButton::TButton(Classes::TComponent* AOwner) : TWinControl(AOwner, Platform::TWidgetKind::Button) {
    SetBounds(0, 0, 75, 25);
    TabStop = true;
}

TButton::~TButton() = default;

void TButton::Click() {
    // The form gets its result before the inherited Click, so whatever that runs finds it already
    // set. With mrNone the form's value is left untouched.
    if (FModalResult != Controls::mrNone)
        if (Forms::TCustomForm* Form = Forms::GetParentForm(this)) Form->ModalResult = FModalResult;
    TWinControl::Click();
}

// ------------------------------------------------------------------ TLabel

TLabel::TLabel(Classes::TComponent* AOwner) : TGraphicControl(AOwner, Platform::TWidgetKind::Label) {
    SetBounds(0, 0, 65, 17);
    UpdateLayout();
    ColorChanged();
}

TLabel::~TLabel() = default;

// With FShowAccelChar set, "Save && E&xit" becomes "Save & Exit": a doubled ampersand yields one,
// a single one is dropped, even at the end. Without it, ampersands pass through unchanged.
AnsiString TLabel::DisplayText() const {
    std::string Text;
    const char* P = FCaption.c_str();
    const int N = FCaption.Length();
    for (int I = 0; I < N; ++I) {
        const char C = P[I];
        if (C == '&' && FShowAccelChar) {
            if (I + 1 < N && P[I + 1] == '&') {
                Text += '&';
                ++I;
            }
        } else if (C == '\r') {
            Text += '\n';
            // Skips the line feed of a CR LF pair, so "a\r\nb\rc" gives two line breaks, not
            // three.
            if (I + 1 < N && P[I + 1] == '\n') ++I;
        } else {
            Text += C;
        }
    }
    return AnsiString(Text.data(), static_cast<int>(Text.size()));
}

void TLabel::UpdateLayout() {
    const Platform::THorizontal H = FAlignment == Classes::taRightJustify ? Platform::THorizontal::Right
                                    : FAlignment == Classes::taCenter     ? Platform::THorizontal::Center
                                                                          : Platform::THorizontal::Left;
    const Platform::TVertical V = FLayout == tlCenter   ? Platform::TVertical::Center
                                  : FLayout == tlBottom ? Platform::TVertical::Bottom
                                                        : Platform::TVertical::Top;
    Platform::SetLabelLayout(FWidget, H, V, FWordWrap);
}

void TLabel::CaptionChanged() {
    Platform::SetWidgetText(FWidget, Vcl::Bytes(DisplayText()));
    AdjustSize();
}

void TLabel::ColorChanged() {
    Platform::SetWidgetBackground(FWidget, !FParentColor && !FTransparent, Graphics::ColorToRGB(FColor));
}

void TLabel::Resized() {
    // Wrapped lines depend on the width.
    if (FWordWrap) AdjustSize();
}

void TLabel::AdjustSize() {
    // FAdjusting stops re-entry: SetBounds below may lead to Resized, which calls back here for a
    // wrapping label.
    if (!FAutoSize || FAdjusting || Loading() || FAlign == Controls::alClient) return;
    AnsiString Text = DisplayText();
    if (Text.IsEmpty()) Text = " ";  // an empty label keeps the height of a line
    int TextWidth = 0, TextHeight = 0;
    MeasureText(Text, FWordWrap ? FWidth : 0, TextWidth, TextHeight);
    int NewLeft = FLeft, NewWidth = FWidth, NewHeight = FHeight;
    switch (FAlign) {
    case Controls::alNone:
        NewHeight = TextHeight;
        if (!FWordWrap) {
            // For a right-justified label at left 100, width 65, a text 40 wide gives left 125, so
            // the right edge stays at 165.
            NewWidth = TextWidth;
            // A right-justified label keeps its right edge.
            if (FAlignment == Classes::taRightJustify) NewLeft = FLeft + FWidth - TextWidth;
        }
        break;
    case Controls::alTop:
    case Controls::alBottom: NewHeight = TextHeight; break;
    // Height is left alone here, so a wrapping label keeps its bounds entirely.
    case Controls::alLeft:
    case Controls::alRight:
        if (!FWordWrap) NewWidth = TextWidth;
        break;
    default: break;
    }
    FAdjusting = true;
    try {
        SetBounds(NewLeft, FTop, NewWidth, NewHeight);
    } catch (...) {
        // Left set, the flag would make every later AdjustSize return at once.
        FAdjusting = false;
        throw;
    }
    FAdjusting = false;
}

void TLabel::SetAlignment(Classes::TAlignment Value) {
    FAlignment = Value;
    UpdateLayout();
}

void TLabel::SetLayout(TTextLayout Value) {
    FLayout = Value;
    UpdateLayout();
}

// Switching it off keeps the present bounds, since AdjustSize then returns early.
void TLabel::SetAutoSize(bool Value) {
    if (Value == FAutoSize) return;
    FAutoSize = Value;
    AdjustSize();
}

void TLabel::SetWordWrap(bool Value) {
    if (Value == FWordWrap) return;
    FWordWrap = Value;
    UpdateLayout();
    AdjustSize();
}

void TLabel::SetTransparent(bool Value) {
    FTransparent = Value;
    ColorChanged();
}

void TLabel::SetShowAccelChar(bool Value) {
    if (Value == FShowAccelChar) return;
    FShowAccelChar = Value;
    // FCaption is unchanged, but DisplayText now gives another text, which must be shown and
    // measured again.
    CaptionChanged();
}

// ------------------------------------------------------- published classes

namespace {

using Classes::Published;

// A windowed control, but no container.
const Classes::TPublishedClass<TButton, Controls::TWinControl, Classes::pcCreatable> ButtonClass(
    "TButton", {
                   Published<&TButton::ModalResult>("ModalResult", Controls::ModalResultInfo),
               });

const Classes::TPublishedClass<TLabel, Controls::TGraphicControl, Classes::pcCreatable> LabelClass(
    "TLabel", {
                  Published<&TLabel::Alignment>("Alignment", Classes::AlignmentInfo),
                  Published<&TLabel::Layout>("Layout", TextLayoutInfo),
                  Published<&TLabel::AutoSize>("AutoSize"),
                  Published<&TLabel::WordWrap>("WordWrap"),
                  Published<&TLabel::Transparent>("Transparent"),
                  Published<&TLabel::ShowAccelChar>("ShowAccelChar"),
              });

}  // namespace

}  // namespace Stdctrls
