// Unit Controls: controls, their parents, their place and their look.
#pragma once

#include <vector>

#include "Classes.hpp"
#include "Graphics.hpp"

namespace Vcl::Platform {
class TWidget;
enum class TWidgetKind : int;
}  // namespace Vcl::Platform

namespace Controls {

class TControlEvents;

// Where a control sits in its parent's client area: an aligned control is
// laid out again whenever the parent's client area or its aligned siblings
// change. alTop and alBottom controls keep their height, alLeft and alRight
// their width; alClient takes what is left.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
extern VCL_PACKAGE const Classes::TTypeInfo AlignInfo;

typedef int TModalResult;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;
// A description gives a number or one of these names.
extern VCL_PACKAGE const Classes::TTypeInfo ModalResultInfo;

// An operation that the object's state does not allow.
class VCL_PACKAGE EInvalidOperation : public Sysutils::Exception {
public:
    using Exception::Exception;
    ~EInvalidOperation() override;
};

class TWinControl;

// A control: a component with a place on the screen. Its widget is made with
// it and deleted with it.
class VCL_PACKAGE TControl : public Classes::TComponent {
private:
    TWinControl* GetParent() const noexcept { return FParent; }
    int GetLeft() const noexcept { return FLeft; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    int GetTop() const noexcept { return FTop; }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    int GetWidth() const noexcept { return FWidth; }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    int GetHeight() const noexcept { return FHeight; }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    const System::AnsiString& GetCaption() const noexcept { return FCaption; }
    void SetCaption(const System::AnsiString& Value);
    bool GetVisible() const noexcept { return FVisible; }
    bool GetEnabled() const noexcept { return FEnabled; }
    void SetEnabled(bool Value);
    TAlign GetAlign() const noexcept { return FAlign; }
    void SetAlign(TAlign Value);
    Graphics::TColor GetColor() const noexcept { return FColor; }
    void SetColor(Graphics::TColor Value);
    bool GetParentColor() const noexcept { return FParentColor; }
    void SetParentColor(bool Value);
    Graphics::TFont* GetFont() const noexcept { return FFont; }
    void SetFont(Graphics::TFont* Value);
    bool GetParentFont() const noexcept { return FParentFont; }
    void SetParentFont(bool Value);
    const System::AnsiString& GetHint() const noexcept { return FHint; }
    void SetHint(const System::AnsiString& Value);
    bool GetShowHint() const noexcept { return FShowHint; }
    void SetShowHint(bool Value);
    bool GetShowing() const;

protected:
    virtual void SetParent(TWinControl* AParent);
    virtual void SetVisible(bool Value);
    virtual int GetClientWidth() const { return FWidth; }
    virtual int GetClientHeight() const { return FHeight; }
    void SetClientWidth(int Value);
    void SetClientHeight(int Value);

public:
    ~TControl() override;

    // Moves and resizes in one step; sizes below zero count as zero.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Above its siblings; controls without a window of their own stay below
    // every windowed sibling.
    void BringToFront();
    // Calls OnClick, as a click of the user does.
    virtual void Click();
    // The widget on the screen, for the class library's own use.
    Vcl::Platform::TWidget* Handle() const noexcept { return FWidget; }

    Classes::TProperty<TWinControl*, &TControl::GetParent, &TControl::SetParent> Parent{this};
    Classes::TProperty<int, &TControl::GetLeft, &TControl::SetLeft> Left{this};
    Classes::TProperty<int, &TControl::GetTop, &TControl::SetTop> Top{this};
    Classes::TProperty<int, &TControl::GetWidth, &TControl::SetWidth> Width{this};
    Classes::TProperty<int, &TControl::GetHeight, &TControl::SetHeight> Height{this};
    Classes::TProperty<int, &TControl::GetClientWidth, &TControl::SetClientWidth> ClientWidth{this};
    Classes::TProperty<int, &TControl::GetClientHeight, &TControl::SetClientHeight> ClientHeight{this};
    Classes::TProperty<System::AnsiString, &TControl::GetCaption, &TControl::SetCaption> Caption{this};
    Classes::TProperty<bool, &TControl::GetVisible, &TControl::SetVisible> Visible{this};
    Classes::TProperty<bool, &TControl::GetEnabled, &TControl::SetEnabled> Enabled{this};
    Classes::TProperty<TAlign, &TControl::GetAlign, &TControl::SetAlign> Align{this};
    Classes::TProperty<Graphics::TColor, &TControl::GetColor, &TControl::SetColor> Color{this};
    // With ParentColor the control has its parent's colour.
    Classes::TProperty<bool, &TControl::GetParentColor, &TControl::SetParentColor> ParentColor{this};
    // Writing Font copies the font given.
    Classes::TProperty<Graphics::TFont*, &TControl::GetFont, &TControl::SetFont> Font{this};
    // With ParentFont the control has its parent's font; changing the font
    // clears it.
    Classes::TProperty<bool, &TControl::GetParentFont, &TControl::SetParentFont> ParentFont{this};
    Classes::TProperty<System::AnsiString, &TControl::GetHint, &TControl::SetHint> Hint{this};
    Classes::TProperty<bool, &TControl::GetShowHint, &TControl::SetShowHint> ShowHint{this};
    // On the screen: visible, and so are its parents.
    Classes::TReadOnlyProperty<bool, &TControl::GetShowing> Showing{this};

    Classes::TNotifyEvent OnClick;

protected:
    TControl(Classes::TComponent* AOwner, Vcl::Platform::TWidgetKind Kind);
    void SetName(const System::AnsiString& NewName) override;
    void Loaded() override;
    // In a form description a control's parent is the object that encloses it.
    bool HasParent() const override;
    void SetParentComponent(Classes::TComponent* Value) override;
    // Hooks for the derived classes.
    virtual void CaptionChanged();
    virtual void FontChanged();
    virtual void ColorChanged();
    virtual void VisibleChanged();
    virtual void Resized();
    // Fits the control to its content (an autosized label).
    virtual void AdjustSize();
    // The widget's geometry from the control's.
    virtual void UpdateWidgetGeometry();
    void ApplyFont();
    // The size of Text in the control's font; see Vcl::Platform::MeasureText.
    void MeasureText(const System::AnsiString& Text, int WrapWidth, int& TextWidth, int& TextHeight) const;
    bool Loading() const noexcept { return (ComponentState & (Classes::csLoading | Classes::csDestroying)) != 0; }

    Vcl::Platform::TWidget* FWidget = nullptr;
    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    System::AnsiString FCaption;
    bool FVisible = true;
    bool FEnabled = true;
    TAlign FAlign = alNone;
    Graphics::TColor FColor = Graphics::clWindow;
    bool FParentColor = true;
    Graphics::TFont* FFont = nullptr;
    bool FParentFont = true;
    System::AnsiString FHint;
    bool FShowHint = false;

private:
    friend class TWinControl;
    friend class TControlEvents;
    void TakeParentFont();
    void TakeParentColor();
    bool FTakingParentFont = false;
};

// A control with a window of its own, which can hold other controls.
class VCL_PACKAGE TWinControl : public TControl {
private:
    int GetControlCount() const noexcept { return static_cast<int>(FControls.size()); }
    TControl* GetControl(int Index) const;
    int GetTabOrder() const noexcept;
    void SetTabOrder(int Value);
    bool GetTabStop() const noexcept { return FTabStop; }
    void SetTabStop(bool Value);

public:
    explicit TWinControl(Classes::TComponent* AOwner);
    // Frees its child controls, the newest first, before itself.
    ~TWinControl() override;

    // The child control of this name, or null.
    TControl* FindChildControl(const System::AnsiString& ControlName) const;
    // The topmost child control at this point of the client area, or null.
    TControl* ControlAtPos(int X, int Y) const;
    // Lays the aligned child controls out in the client area.
    void Realign();
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

    Classes::TReadOnlyProperty<int, &TWinControl::GetControlCount> ControlCount{this};
    Classes::TIndexedProperty<TControl*, &TWinControl::GetControl> Controls{this};
    // The place among the windowed siblings in the order of the Tab key,
    // from 0; a value past the end moves the control to the end.
    Classes::TProperty<int, &TWinControl::GetTabOrder, &TWinControl::SetTabOrder> TabOrder{this};
    Classes::TProperty<bool, &TWinControl::GetTabStop, &TWinControl::SetTabStop> TabStop{this};

protected:
    TWinControl(Classes::TComponent* AOwner, Vcl::Platform::TWidgetKind Kind);
    void Loaded() override;
    void FontChanged() override;
    void ColorChanged() override;
    void Resized() override;

private:
    friend class TControl;
    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);
    void UpdateTabChain();
    std::vector<TControl*> FControls;    // in the order of insertion
    std::vector<TWinControl*> FTabList;  // the windowed ones, in tab order
    int FWantedTabOrder = -1;            // set before the control had a parent
    bool FTabStop = false;
    bool FAligning = false;
};

// A control without a window of its own: it lies on its parent's background,
// below every windowed sibling.
class VCL_PACKAGE TGraphicControl : public TControl {
public:
    explicit TGraphicControl(Classes::TComponent* AOwner);
    ~TGraphicControl() override;

protected:
    TGraphicControl(Classes::TComponent* AOwner, Vcl::Platform::TWidgetKind Kind);
};

}  // namespace Controls

using namespace Controls;
