/*
 * Gives a control its parent, bounds, colour, font and tab position, and keeps the platform widget
 * behind it in step. Setters store the new value, push it to the widget and then let the parent
 * lay out its aligned children again. Colours and fonts flow the other way, from a parent to those
 * children whose FParentColor or FParentFont is still set. Parent and child share the lists
 * FControls and FTabList, which InsertControl and RemoveControl change together with FParent.
 * Clicks come back from the widget through TControlEvents, and static objects near the end
 * register the published properties.
 */
#include "Controls.hpp"

#include <algorithm>

#include "ControlEvents.hpp"
#include "PlatformText.hpp"
#include "platform/Widgets.hpp"

namespace Forms {
// Hands the exception being handled to the application object (Forms.cpp).
void HandleCurrentException(System::TObject* Sender) noexcept;
}  // namespace Forms

namespace Controls {

using System::AnsiString;
namespace Platform = Vcl::Platform;

EInvalidOperation::~EInvalidOperation() = default;

const Classes::TTypeInfo AlignInfo{Classes::tkEnumeration,
                                   "TAlign",
                                   {{alNone, "alNone"},
                                    {alTop, "alTop"},
                                    {alBottom, "alBottom"},
                                    {alLeft, "alLeft"},
                                    {alRight, "alRight"},
                                    {alClient, "alClient"}}};

const Classes::TTypeInfo ModalResultInfo{Classes::tkInteger,
                                         "TModalResult",
                                         {{mrNone, "mrNone"},
                                          {mrOk, "mrOk"},
                                          {mrCancel, "mrCancel"},
                                          {mrAbort, "mrAbort"},
                                          {mrRetry, "mrRetry"},
                                          {mrIgnore, "mrIgnore"},
                                          {mrYes, "mrYes"},
                                          {mrNo, "mrNo"},
                                          {mrAll, "mrAll"},
                                          {mrNoToAll, "mrNoToAll"},
                                          {mrYesToAll, "mrYesToAll"}}};

namespace {

// Takes the font's properties into the plain structure the platform layer wants. ApplyFont and
// MeasureText both go through here, so text is measured with the same font it is shown in.
Platform::TFontSpec SpecOf(const Graphics::TFont* Font) {
    Platform::TFontSpec Wanted;
    const AnsiString Name = Font->Name;
    Wanted.Family = Vcl::Bytes(Name);
    Wanted.Height = Font->Height;
    const Graphics::TFontStyles Style = Font->Style;
    Wanted.Bold = Style.Contains(Graphics::fsBold);
    Wanted.Italic = Style.Contains(Graphics::fsItalic);
    Wanted.Underline = Style.Contains(Graphics::fsUnderline);
    Wanted.StrikeOut = Style.Contains(Graphics::fsStrikeOut);
    Wanted.FixedPitch = Font->Pitch == Graphics::fpFixed;
    return Wanted;
}

}  // namespace

// ---------------------------------------------------------------- TControl

TControl::TControl(Classes::TComponent* AOwner, Platform::TWidgetKind Kind) : TComponent(AOwner) {
    // Checked before anything is allocated, so this throw has nothing to free.
    if (!Platform::ApplicationStarted())
        throw EInvalidOperation(
            "A control needs the application object, which does not exist (unit Forms is not initialized)");
    FFont = new Graphics::TFont;
    try {
        // The destructor does not run when a constructor throws, so the font is freed by hand if
        // the widget cannot be made.
        FWidget = Platform::CreateWidget(Kind, std::make_unique<TControlEvents>(this));
    } catch (...) {
        delete FFont;
        throw;
    }
    // Connected only once FWidget exists, because FontChanged pushes the font to it. The first
    // push calls ApplyFont directly: FontChanged would clear FParentFont, and the control would no
    // longer take its parent's font.
    FFont->OnChange = [this](System::TObject*) { FontChanged(); };
    ApplyFont();
}

TControl::~TControl() {
    SetState(Classes::csDestroying, true);
    // The parent's lists must drop this control while its widget still exists, since RemoveControl
    // may rebuild the tab chain from the widgets left in the list.
    if (FParent) FParent->RemoveControl(this);
    FParent = nullptr;
    Platform::DestroyWidget(FWidget);
    FWidget = nullptr;
    // The handler holds a pointer to this control, so it is taken off before the font goes.
    FFont->OnChange = nullptr;
    delete FFont;
}

void TControl::SetName(const AnsiString& NewName) {
    // Copied before the base class changes the name, for the comparison below. A control named
    // Button1 with the caption Button1 takes the new name as its caption; one with the caption
    // Save keeps it.
    const AnsiString OldName = Name;
    TComponent::SetName(NewName);
    Platform::SetWidgetName(FWidget, Vcl::Bytes(NewName));
    // A control that shows its name keeps showing it, as when it was made.
    if (!(ComponentState & Classes::csLoading) && FCaption == OldName) SetCaption(NewName);
}

void TControl::Loaded() {
    TComponent::Loaded();
    AdjustSize();
}

bool TControl::HasParent() const { return true; }

// A null Value leaves Windowed null too and takes the control out of its parent; only a component
// that is not a TWinControl is refused.
void TControl::SetParentComponent(Classes::TComponent* Value) {
    auto* Windowed = dynamic_cast<TWinControl*>(Value);
    if (Value && !Windowed)
        throw EInvalidOperation("A control's parent is a windowed control: " + Value->Name + " is none");
    SetParent(Windowed);
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    // Walks from the new parent up to the root. It runs before anything is changed, so a refused
    // parent leaves the control where it was.
    for (const TControl* P = AParent; P; P = P->FParent)
        if (P == this) throw EInvalidOperation("A control cannot be its own parent or the parent of its parent");
    TWinControl* Old = FParent;
    if (Old) Old->RemoveControl(this);
    FParent = AParent;
    // The widget first: the parent's tab chain takes it in.
    Platform::SetWidgetParent(FWidget, AParent ? AParent->FWidget : nullptr);
    if (AParent) AParent->InsertControl(this);
    // Bounds and visibility are sent again for the widget's new place. VisibleChanged depends on
    // FParent, so it has to come after FParent is set.
    UpdateWidgetGeometry();
    VisibleChanged();
    if (AParent) {
        if (FParentFont) TakeParentFont();
        if (FParentColor) TakeParentColor();
    }
    // An aligned control leaves a gap in the old parent and needs room in the new one, so both lay
    // out again. With alNone neither layout is affected.
    if (Old && FAlign != alNone) Old->Realign();
    if (AParent && FAlign != alNone) AParent->Realign();
}

// Negative sizes become 0 before the comparison, so asking for -5 on a control of width 0 counts
// as no change. Resized is called only when the size differs, not for a mere move. While the
// parent is aligning, its own Realign is the caller, and no new layout is asked for.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    const bool Sized = AWidth != FWidth || AHeight != FHeight;
    if (!Sized && ALeft == FLeft && ATop == FTop) return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    UpdateWidgetGeometry();
    if (Sized) Resized();
    if (FParent && FAlign != alNone && !FParent->FAligning) FParent->Realign();
}

void TControl::UpdateWidgetGeometry() { Platform::SetWidgetGeometry(FWidget, FLeft, FTop, FWidth, FHeight); }

// Adds the part of the width that is not client area. With a width of 200 and a client width of
// 190, asking for 300 sets the width to 310.
void TControl::SetClientWidth(int Value) { SetBounds(FLeft, FTop, Value + (FWidth - GetClientWidth()), FHeight); }

void TControl::SetClientHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value + (FHeight - GetClientHeight())); }

void TControl::SetCaption(const AnsiString& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    CaptionChanged();
}

void TControl::CaptionChanged() {
    Platform::SetWidgetText(FWidget, Vcl::Bytes(FCaption));
    AdjustSize();
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible) return;
    FVisible = Value;
    VisibleChanged();
    if (FParent && FAlign != alNone) FParent->Realign();
}

// A control without a parent stays hidden whatever FVisible says; SetParent calls this again once
// there is one.
void TControl::VisibleChanged() { Platform::SetWidgetVisible(FWidget, FVisible && FParent); }

// Asks the widget instead of returning FVisible, which holds only what was requested for this
// control.
bool TControl::GetShowing() const { return Platform::IsWidgetVisible(FWidget); }

void TControl::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    Platform::SetWidgetEnabled(FWidget, Value);
}

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign) return;
    // Remembered because a change from alTop to alNone must also lay out the parent again, to give
    // the freed strip to the others.
    const bool WasAligned = FAlign != alNone;
    FAlign = Value;
    AdjustSize();
    if (FParent && (WasAligned || Value != alNone)) FParent->Realign();
}

void TControl::SetColor(Graphics::TColor Value) {
    FParentColor = false;
    if (Value == FColor) return;
    FColor = Value;
    ColorChanged();
}

void TControl::SetParentColor(bool Value) {
    if (Value == FParentColor) return;
    FParentColor = Value;
    if (Value && FParent) TakeParentColor();
    // Needed even after TakeParentColor, which returns early when the colours already match: the
    // widget must still learn that FParentColor changed.
    ColorChanged();
}

// Needs a parent; callers check that. In a TWinControl the ColorChanged call passes the colour on
// to its own children, and equal colours end the descent.
void TControl::TakeParentColor() {
    if (FColor == FParent->FColor) return;
    FColor = FParent->FColor;
    ColorChanged();
}

void TControl::ColorChanged() { Platform::SetWidgetBackground(FWidget, !FParentColor, Graphics::ColorToRGB(FColor)); }

void TControl::SetFont(Graphics::TFont* Value) {
    // The control keeps its own font object and assigns to it, so the caller's font is not taken
    // over. Null and the control's own font are ignored.
    if (Value && Value != FFont) FFont->Assign(Value);
}

void TControl::SetParentFont(bool Value) {
    if (Value == FParentFont) return;
    FParentFont = Value;
    if (Value && FParent) TakeParentFont();
}

void TControl::TakeParentFont() {
    // Tells FontChanged that this change comes from the parent. Without the flag, taking the
    // parent's font would clear FParentFont and the control would follow only once. It is reset on
    // an exception too, or later changes of the control's own font would pass for the parent's.
    FTakingParentFont = true;
    try {
        FFont->Assign(FParent->FFont);
    } catch (...) {
        FTakingParentFont = false;
        throw;
    }
    FTakingParentFont = false;
}

void TControl::FontChanged() {
    // A font changed directly on the control ends its following of the parent.
    if (!FTakingParentFont) FParentFont = false;
    ApplyFont();
    AdjustSize();
}

void TControl::ApplyFont() { Platform::SetWidgetFont(FWidget, SpecOf(FFont), Graphics::ColorToRGB(FFont->Color)); }

void TControl::MeasureText(const AnsiString& Text, int WrapWidth, int& TextWidth, int& TextHeight) const {
    Platform::MeasureText(SpecOf(FFont), Vcl::Bytes(Text), WrapWidth, TextWidth, TextHeight);
}

void TControl::SetHint(const AnsiString& Value) {
    FHint = Value;
    Platform::SetWidgetToolTip(FWidget, FShowHint ? Vcl::Bytes(FHint) : std::string_view());
}

void TControl::SetShowHint(bool Value) {
    FShowHint = Value;
    Platform::SetWidgetToolTip(FWidget, FShowHint ? Vcl::Bytes(FHint) : std::string_view());
}

void TControl::BringToFront() { Platform::BringWidgetToFront(FWidget); }

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::Resized() {}

void TControl::AdjustSize() {}

// ------------------------------------------------------------- TWinControl

TWinControl::TWinControl(Classes::TComponent* AOwner) : TWinControl(AOwner, Platform::TWidgetKind::Container) {}

TWinControl::TWinControl(Classes::TComponent* AOwner, Platform::TWidgetKind Kind) : TControl(AOwner, Kind) {
    // A windowed control starts with a colour of its own instead of its parent's.
    FParentColor = false;
    FColor = Graphics::clBtnFace;
    ColorChanged();
}

TWinControl::~TWinControl() {
    SetState(Classes::csDestroying, true);
    // The widgets of the children lie inside this one's: they go first.
    while (!FControls.empty()) delete FControls.back();
}

TControl* TWinControl::GetControl(int Index) const {
    if (Index < 0 || Index >= GetControlCount())
        throw Sysutils::ERangeError("Control index " + Sysutils::IntToStr(Index) + " out of bounds (" +
                                    Sysutils::IntToStr(GetControlCount()) + " controls)");
    return FControls[static_cast<std::size_t>(Index)];
}

// Looks at direct children only and ignores case. An empty name finds nothing; otherwise it would
// match the first unnamed child.
TControl* TWinControl::FindChildControl(const AnsiString& ControlName) const {
    if (ControlName.IsEmpty()) return nullptr;
    const AnsiString Key = Sysutils::AnsiUpperCase(ControlName);
    for (TControl* C : FControls)
        if (Sysutils::AnsiUpperCase(C->Name) == Key) return C;
    return nullptr;
}

TControl* TWinControl::ControlAtPos(int X, int Y) const {
    Platform::TWidgetEvents* At = Platform::WidgetEventsAt(FWidget, X, Y);
    // Every widget was made by a control, with its events.
    TControl* Found = At ? static_cast<TControlEvents*>(At)->Control : nullptr;
    // Only a direct child counts: this control itself or one nested deeper gives null, as does a
    // point without a widget.
    return std::find(FControls.begin(), FControls.end(), Found) != FControls.end() ? Found : nullptr;
}

void TWinControl::InsertControl(TControl* AControl) {
    FControls.push_back(AControl);
    if (auto* Windowed = dynamic_cast<TWinControl*>(AControl)) {
        // A tab order set before there was a parent is used once and then cleared to -1. It is
        // capped at the end of the list: a wish for 4 in a list of two gives position 2.
        const int Wanted = Windowed->FWantedTabOrder;
        Windowed->FWantedTabOrder = -1;
        const std::size_t At =
            Wanted >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(Wanted), FTabList.size()) : FTabList.size();
        FTabList.insert(FTabList.begin() + static_cast<std::ptrdiff_t>(At), Windowed);
        UpdateTabChain();
    }
}

void TWinControl::RemoveControl(TControl* AControl) {
    FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
    // Searches by address, without a cast: when called from TControl's destructor, a dynamic_cast
    // to TWinControl would already give null.
    const auto Tab = std::find(FTabList.begin(), FTabList.end(), AControl);
    if (Tab != FTabList.end()) {
        FTabList.erase(Tab);
        UpdateTabChain();
    }
}

// With a parent, the tab order is the position in its FTabList, so it shifts as siblings come and
// go. Without one it is the stored wish, -1 if none was set.
int TWinControl::GetTabOrder() const noexcept {
    if (!FParent) return FWantedTabOrder;
    const auto& List = FParent->FTabList;
    const auto Found = std::find(List.begin(), List.end(), this);
    return Found == List.end() ? -1 : static_cast<int>(Found - List.begin());
}

void TWinControl::SetTabOrder(int Value) {
    if (!FParent) {
        FWantedTabOrder = std::max(Value, 0);
        return;
    }
    auto& List = FParent->FTabList;
    // Taken out first, so the position counts among the others. In a list A, B, C, setting A to 2
    // leaves B, C and inserts at 2, giving B, C, A; larger values also end up last, and negative
    // ones first.
    List.erase(std::remove(List.begin(), List.end(), this), List.end());
    const std::size_t At = std::min<std::size_t>(static_cast<std::size_t>(std::max(Value, 0)), List.size());
    List.insert(List.begin() + static_cast<std::ptrdiff_t>(At), this);
    FParent->UpdateTabChain();
}

void TWinControl::SetTabStop(bool Value) {
    FTabStop = Value;
    Platform::SetWidgetTabStop(FWidget, Value);
}

void TWinControl::UpdateTabChain() {
    if (ComponentState & Classes::csDestroying) return;
    std::vector<Platform::TWidget*> Chain;
    for (TWinControl* C : FTabList) Chain.push_back(C->FWidget);
    Platform::SetTabChain(Chain);
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TWinControl::Resized() { Realign(); }

void TWinControl::Loaded() {
    TControl::Loaded();
    // Realign does nothing while loading, so the children's layout is caught up here.
    Realign();
}

void TWinControl::FontChanged() {
    TControl::FontChanged();
    // A child's own FontChanged runs in turn, so the font travels down as long as FParentFont is
    // set.
    for (TControl* C : FControls)
        if (C->FParentFont) C->TakeParentFont();
}

void TWinControl::ColorChanged() {
    TControl::ColorChanged();
    for (TControl* C : FControls)
        if (C->FParentColor) C->TakeParentColor();
}

void TWinControl::Realign() {
    // Placing a child can lead back here, for example when it resizes or changes its alignment;
    // the flag stops that nested layout.
    if (FAligning || Loading()) return;
    FAligning = true;
    try {
        // The four edges bound the space still free, and each placed control takes a strip from
        // it. In a client area of 200 by 100, an alTop control of height 20 gets 0, 0, 200, 20; an
        // alLeft one of width 50 then gets 0, 20, 50, 80; alClient is left with 50, 20, 150, 80.
        int Left = 0, Top = 0, Right = GetClientWidth(), Bottom = GetClientHeight();
        const auto Place = [](TControl* C, int L, int T, int W, int H) {
            C->SetBounds(L, T, std::max(W, 0), std::max(H, 0));
        };
        // The order decides who gets the corners: top and bottom controls span the full width,
        // left and right ones fit between them, and alClient takes the rest.
        for (TAlign Kind : {alTop, alBottom, alLeft, alRight, alClient}) {
            // Collected in a list of its own, so sorting does not disturb the order of FControls.
            // Invisible controls take no space.
            std::vector<TControl*> Group;
            for (TControl* C : FControls)
                if (C->FAlign == Kind && C->FVisible) Group.push_back(C);
            // Those nearest to their edge come first, as they were placed.
            std::stable_sort(Group.begin(), Group.end(), [Kind](const TControl* A, const TControl* B) {
                switch (Kind) {
                case alTop: return A->FTop < B->FTop;
                // Bottom and right controls compare by their far edge, the largest first, because
                // they are stacked inwards from there. Equal positions keep the order of
                // FControls.
                case alBottom: return A->FTop + A->FHeight > B->FTop + B->FHeight;
                case alLeft: return A->FLeft < B->FLeft;
                case alRight: return A->FLeft + A->FWidth > B->FLeft + B->FWidth;
                default: return false;
                }
            });
            for (TControl* C : Group) {
                switch (Kind) {
                case alTop:
                    Place(C, Left, Top, Right - Left, C->FHeight);
                    // Read after placing, since the control may have settled on another height
                    // than it was given.
                    Top += C->FHeight;
                    break;
                case alBottom:
                    Place(C, Left, Bottom - C->FHeight, Right - Left, C->FHeight);
                    // An autosized control may have changed its height on the way.
                    C->SetBounds(Left, Bottom - C->FHeight, C->FWidth, C->FHeight);
                    Bottom -= C->FHeight;
                    break;
                case alLeft:
                    Place(C, Left, Top, C->FWidth, Bottom - Top);
                    Left += C->FWidth;
                    break;
                case alRight:
                    Place(C, Right - C->FWidth, Top, C->FWidth, Bottom - Top);
                    // Sets the right edge again if the width changed in Place. With Right at 200,
                    // a control of width 50 goes to 150; if it grows to 60, it moves to 140, and
                    // Right becomes 140.
                    C->SetBounds(Right - C->FWidth, Top, C->FWidth, C->FHeight);
                    Right -= C->FWidth;
                    break;
                // Nothing is subtracted here, so several alClient controls all get the same
                // rectangle.
                default: Place(C, Left, Top, Right - Left, Bottom - Top); break;
                }
            }
        }
    } catch (...) {
        // Left set, the flag would block every later layout of this control.
        FAligning = false;
        throw;
    }
    FAligning = false;
}

// --------------------------------------------------------- TGraphicControl

TGraphicControl::TGraphicControl(Classes::TComponent* AOwner)
    : TGraphicControl(AOwner, Platform::TWidgetKind::Graphic) {}

TGraphicControl::TGraphicControl(Classes::TComponent* AOwner, Platform::TWidgetKind Kind) : TControl(AOwner, Kind) {}

TGraphicControl::~TGraphicControl() = default;

// ------------------------------------------------------- published classes

namespace {

using Classes::Published;

// Refers to AlignInfo, which is defined further up in this same source and is therefore
// constructed first.
const Classes::TPublishedClass<TControl, Classes::TComponent> ControlClass(
    "TControl", {
                    Published<&TControl::Left>("Left"),
                    Published<&TControl::Top>("Top"),
                    Published<&TControl::Width>("Width"),
                    Published<&TControl::Height>("Height"),
                    Published<&TControl::Caption>("Caption"),
                    Published<&TControl::Visible>("Visible"),
                    Published<&TControl::Enabled>("Enabled"),
                    Published<&TControl::Align>("Align", AlignInfo),
                    Published<&TControl::Color>("Color", Graphics::ColorInfo),
                    Published<&TControl::ParentColor>("ParentColor"),
                    Published<&TControl::Font>("Font"),
                    Published<&TControl::ParentFont>("ParentFont"),
                    Published<&TControl::Hint>("Hint"),
                    Published<&TControl::ShowHint>("ShowHint"),
                    Published<&TControl::OnClick>("OnClick"),
                });

const Classes::TPublishedClass<TWinControl, TControl, Classes::pcAcceptsControls> WinControlClass(
    "TWinControl", {
                       Published<&TWinControl::TabOrder>("TabOrder"),
                       Published<&TWinControl::TabStop>("TabStop"),
                   });

const Classes::TPublishedClass<TGraphicControl, TControl> GraphicControlClass("TGraphicControl", {});

}  // namespace

}  // namespace Controls

namespace Controls {

// An exception leaving a noexcept function would end the program, so whatever an OnClick handler
// throws is handed to the application object with the control as its sender. A disabled control
// ignores the click.
void TControlEvents::Clicked() noexcept {
    try {
        if (Control->FEnabled) Control->Click();
    } catch (...) {
        Forms::HandleCurrentException(Control);
    }
}

}  // namespace Controls
