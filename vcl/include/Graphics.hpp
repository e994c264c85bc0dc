// Unit Graphics: colours and fonts.
#pragma once

#include "Classes.hpp"

namespace Graphics {

// A colour: 0x00BBGGRR, or a system colour (the high bit set and the index of
// the colour in the low byte), which the screen's palette gives.
typedef int TColor;

namespace ColorDetail {
constexpr TColor System(int Index) { return static_cast<TColor>(0x80000000u | static_cast<unsigned>(Index)); }
}  // namespace ColorDetail

constexpr TColor clScrollBar = ColorDetail::System(0);
constexpr TColor clBackground = ColorDetail::System(1);
constexpr TColor clActiveCaption = ColorDetail::System(2);
constexpr TColor clInactiveCaption = ColorDetail::System(3);
constexpr TColor clMenu = ColorDetail::System(4);
constexpr TColor clWindow = ColorDetail::System(5);
constexpr TColor clWindowFrame = ColorDetail::System(6);
constexpr TColor clMenuText = ColorDetail::System(7);
constexpr TColor clWindowText = ColorDetail::System(8);
constexpr TColor clCaptionText = ColorDetail::System(9);
constexpr TColor clActiveBorder = ColorDetail::System(10);
constexpr TColor clInactiveBorder = ColorDetail::System(11);
constexpr TColor clAppWorkSpace = ColorDetail::System(12);
constexpr TColor clHighlight = ColorDetail::System(13);
constexpr TColor clHighlightText = ColorDetail::System(14);
constexpr TColor clBtnFace = ColorDetail::System(15);
constexpr TColor clBtnShadow = ColorDetail::System(16);
constexpr TColor clGrayText = ColorDetail::System(17);
constexpr TColor clBtnText = ColorDetail::System(18);
constexpr TColor clInactiveCaptionText = ColorDetail::System(19);
constexpr TColor clBtnHighlight = ColorDetail::System(20);
constexpr TColor cl3DDkShadow = ColorDetail::System(21);
constexpr TColor cl3DLight = ColorDetail::System(22);
constexpr TColor clInfoText = ColorDetail::System(23);
constexpr TColor clInfoBk = ColorDetail::System(24);

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The colour as 0x00BBGGRR: a system colour resolved through the screen's
// palette (or the classic defaults before there is a screen).
VCL_PACKAGE TColor ColorToRGB(TColor Color);
// The colour of a name such as clBtnFace; false for a name that is none.
VCL_PACKAGE bool IdentToColor(const System::AnsiString& Ident, TColor& Color);
// The names of colours in form descriptions.
extern VCL_PACKAGE const Classes::TTypeInfo ColorInfo;

// Character sets of fonts. Texts are code page 1251 whatever the charset:
// the screen shows them in Unicode.
typedef unsigned char TFontCharset;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr TFontCharset SYMBOL_CHARSET = 2;
constexpr TFontCharset MAC_CHARSET = 77;
constexpr TFontCharset SHIFTJIS_CHARSET = 128;
constexpr TFontCharset HANGEUL_CHARSET = 129;
constexpr TFontCharset JOHAB_CHARSET = 130;
constexpr TFontCharset GB2312_CHARSET = 134;
constexpr TFontCharset CHINESEBIG5_CHARSET = 136;
constexpr TFontCharset GREEK_CHARSET = 161;
constexpr TFontCharset TURKISH_CHARSET = 162;
constexpr TFontCharset VIETNAMESE_CHARSET = 163;
constexpr TFontCharset HEBREW_CHARSET = 177;
constexpr TFontCharset ARABIC_CHARSET = 178;
constexpr TFontCharset BALTIC_CHARSET = 186;
constexpr TFontCharset RUSSIAN_CHARSET = 204;
constexpr TFontCharset THAI_CHARSET = 222;
constexpr TFontCharset EASTEUROPE_CHARSET = 238;
constexpr TFontCharset OEM_CHARSET = 255;

// The character set of a name such as DEFAULT_CHARSET; false for a name that is none.
VCL_PACKAGE bool IdentToCharset(const System::AnsiString& Ident, int& Charset);
extern VCL_PACKAGE const Classes::TTypeInfo CharsetInfo;

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
typedef Classes::TSet<TFontStyle> TFontStyles;
extern VCL_PACKAGE const Classes::TTypeInfo FontStylesInfo;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
extern VCL_PACKAGE const Classes::TTypeInfo FontPitchInfo;

// A font. Height below zero is the height of the characters in pixels, above
// zero the height of a line; Size is in points at 96 pixels per inch.
class VCL_PACKAGE TFont : public Classes::TPersistent {
private:
    TFontCharset GetCharset() const noexcept { return FCharset; }
    void SetCharset(TFontCharset Value);
    TColor GetColor() const noexcept { return FColor; }
    void SetColor(TColor Value);
    int GetHeight() const noexcept { return FHeight; }
    void SetHeight(int Value);
    int GetSize() const noexcept;
    void SetSize(int Value);
    const System::AnsiString& GetName() const noexcept { return FName; }
    void SetName(const System::AnsiString& Value);
    TFontStyles GetStyle() const noexcept { return FStyle; }
    void SetStyle(TFontStyles Value);
    TFontPitch GetPitch() const noexcept { return FPitch; }
    void SetPitch(TFontPitch Value);

public:
    TFont();
    ~TFont() override;
    void Assign(Classes::TPersistent* Source) override;

    Classes::TProperty<TFontCharset, &TFont::GetCharset, &TFont::SetCharset> Charset{this};
    Classes::TProperty<TColor, &TFont::GetColor, &TFont::SetColor> Color{this};
    Classes::TProperty<int, &TFont::GetHeight, &TFont::SetHeight> Height{this};
    Classes::TProperty<int, &TFont::GetSize, &TFont::SetSize> Size{this};
    Classes::TProperty<System::AnsiString, &TFont::GetName, &TFont::SetName> Name{this};
    Classes::TProperty<TFontStyles, &TFont::GetStyle, &TFont::SetStyle> Style{this};
    Classes::TProperty<TFontPitch, &TFont::GetPitch, &TFont::SetPitch> Pitch{this};

    // Called after every change.
    Classes::TNotifyEvent OnChange;

private:
    void Changed();
    TFontCharset FCharset = DEFAULT_CHARSET;
    TColor FColor = clWindowText;
    int FHeight = -11;
    System::AnsiString FName{"MS Sans Serif"};
    TFontStyles FStyle;
    TFontPitch FPitch = fpDefault;
};

}  // namespace Graphics

using namespace Graphics;
