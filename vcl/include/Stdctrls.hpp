// Unit Stdctrls: buttons and labels.
#pragma once

#include "Controls.hpp"

namespace Stdctrls {

enum TTextLayout { tlTop, tlCenter, tlBottom };
extern VCL_PACKAGE const Classes::TTypeInfo TextLayoutInfo;

// A push button. A click of the user, Click() and the Space key when it has
// the focus all do the same: set the form's ModalResult to the button's, when
// that is not mrNone, and call OnClick.
class VCL_PACKAGE TButton : public Controls::TWinControl {
private:
    Controls::TModalResult GetModalResult() const noexcept { return FModalResult; }
    void SetModalResult(Controls::TModalResult Value) noexcept { FModalResult = Value; }

public:
    explicit TButton(Classes::TComponent* AOwner);
    ~TButton() override;
    void Click() override;

    Classes::TProperty<Controls::TModalResult, &TButton::GetModalResult, &TButton::SetModalResult> ModalResult{this};

private:
    Controls::TModalResult FModalResult = Controls::mrNone;
};

// A text on its parent's background. With AutoSize (the default) it takes the
// size of its text, unless its alignment gives it that size: alTop and
// alBottom leave it its height, alLeft and alRight its width, alClient
// everything. With WordWrap its lines break at word boundaries to fit its
// width. With ShowAccelChar (the default) "&&" shows as "&" and a lone "&" is
// left out.
class VCL_PACKAGE TLabel : public Controls::TGraphicControl {
private:
    Classes::TAlignment GetAlignment() const noexcept { return FAlignment; }
    void SetAlignment(Classes::TAlignment Value);
    TTextLayout GetLayout() const noexcept { return FLayout; }
    void SetLayout(TTextLayout Value);
    bool GetAutoSize() const noexcept { return FAutoSize; }
    void SetAutoSize(bool Value);
    bool GetWordWrap() const noexcept { return FWordWrap; }
    void SetWordWrap(bool Value);
    bool GetTransparent() const noexcept { return FTransparent; }
    void SetTransparent(bool Value);
    bool GetShowAccelChar() const noexcept { return FShowAccelChar; }
    void SetShowAccelChar(bool Value);

public:
    explicit TLabel(Classes::TComponent* AOwner);
    ~TLabel() override;

    Classes::TProperty<Classes::TAlignment, &TLabel::GetAlignment, &TLabel::SetAlignment> Alignment{this};
    Classes::TProperty<TTextLayout, &TLabel::GetLayout, &TLabel::SetLayout> Layout{this};
    Classes::TProperty<bool, &TLabel::GetAutoSize, &TLabel::SetAutoSize> AutoSize{this};
    Classes::TProperty<bool, &TLabel::GetWordWrap, &TLabel::SetWordWrap> WordWrap{this};
    Classes::TProperty<bool, &TLabel::GetTransparent, &TLabel::SetTransparent> Transparent{this};
    Classes::TProperty<bool, &TLabel::GetShowAccelChar, &TLabel::SetShowAccelChar> ShowAccelChar{this};

protected:
    void CaptionChanged() override;
    void ColorChanged() override;
    void Resized() override;
    void AdjustSize() override;

private:
    System::AnsiString DisplayText() const;
    void UpdateLayout();
    Classes::TAlignment FAlignment = Classes::taLeftJustify;
    TTextLayout FLayout = tlTop;
    bool FAutoSize = true;
    bool FWordWrap = false;
    bool FTransparent = false;
    bool FShowAccelChar = true;
    bool FAdjusting = false;
};

}  // namespace Stdctrls

using namespace Stdctrls;
