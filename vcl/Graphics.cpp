/*
 * Gives colours, character sets, font styles and pitches their textual names, turns symbolic
 * colours into plain RGB values, and holds the state of a font. The name tables serve two sides:
 * IdentToColor and IdentToCharset search them by name, and the published properties of TFont refer
 * to them. ColorToRGB works on the value alone and asks the platform first for a system colour.
 * The font setters store a value and then call Changed, which passes control to the OnChange
 * handler if one is set. Size has no field of its own: it is computed from FHeight.
 */
#include "Graphics.hpp"

#include "platform/Widgets.hpp"

namespace Graphics {

using System::AnsiString;

// IdentToColor searches this list from the top, so of two entries with the same name the second
// would not be reached.
const Classes::TTypeInfo ColorInfo{Classes::tkColor,
                                   "TColor",
                                   {
                                       {clBlack, "clBlack"},
                                       {clMaroon, "clMaroon"},
                                       {clGreen, "clGreen"},
                                       {clOlive, "clOlive"},
                                       {clNavy, "clNavy"},
                                       {clPurple, "clPurple"},
                                       {clTeal, "clTeal"},
                                       {clGray, "clGray"},
                                       {clSilver, "clSilver"},
                                       {clRed, "clRed"},
                                       {clLime, "clLime"},
                                       {clYellow, "clYellow"},
                                       {clBlue, "clBlue"},
                                       {clFuchsia, "clFuchsia"},
                                       {clAqua, "clAqua"},
                                       {clWhite, "clWhite"},
                                       {clLtGray, "clLtGray"},
                                       {clDkGray, "clDkGray"},
                                       {clScrollBar, "clScrollBar"},
                                       {clBackground, "clBackground"},
                                       {clActiveCaption, "clActiveCaption"},
                                       {clInactiveCaption, "clInactiveCaption"},
                                       {clMenu, "clMenu"},
                                       {clWindow, "clWindow"},
                                       {clWindowFrame, "clWindowFrame"},
                                       {clMenuText, "clMenuText"},
                                       {clWindowText, "clWindowText"},
                                       {clCaptionText, "clCaptionText"},
                                       {clActiveBorder, "clActiveBorder"},
                                       {clInactiveBorder, "clInactiveBorder"},
                                       {clAppWorkSpace, "clAppWorkSpace"},
                                       {clHighlight, "clHighlight"},
                                       {clHighlightText, "clHighlightText"},
                                       {clBtnFace, "clBtnFace"},
                                       {clBtnShadow, "clBtnShadow"},
                                       {clGrayText, "clGrayText"},
                                       {clBtnText, "clBtnText"},
                                       {clInactiveCaptionText, "clInactiveCaptionText"},
                                       {clBtnHighlight, "clBtnHighlight"},
                                       {cl3DDkShadow, "cl3DDkShadow"},
                                       {cl3DLight, "cl3DLight"},
                                       {clInfoText, "clInfoText"},
                                       {clInfoBk, "clInfoBk"},
                                       {clNone, "clNone"},
                                       {clDefault, "clDefault"},
                                   }};

// Holds names, not numbers: a string such as "204" matches nothing here, so a caller that accepts
// numeric character sets must convert them itself.
const Classes::TTypeInfo CharsetInfo{Classes::tkCharset,
                                     "TFontCharset",
                                     {
                                         {ANSI_CHARSET, "ANSI_CHARSET"},
                                         {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
                                         {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
                                         {MAC_CHARSET, "MAC_CHARSET"},
                                         {SHIFTJIS_CHARSET, "SHIFTJIS_CHARSET"},
                                         {HANGEUL_CHARSET, "HANGEUL_CHARSET"},
                                         {JOHAB_CHARSET, "JOHAB_CHARSET"},
                                         {GB2312_CHARSET, "GB2312_CHARSET"},
                                         {CHINESEBIG5_CHARSET, "CHINESEBIG5_CHARSET"},
                                         {GREEK_CHARSET, "GREEK_CHARSET"},
                                         {TURKISH_CHARSET, "TURKISH_CHARSET"},
                                         {VIETNAMESE_CHARSET, "VIETNAMESE_CHARSET"},
                                         {HEBREW_CHARSET, "HEBREW_CHARSET"},
                                         {ARABIC_CHARSET, "ARABIC_CHARSET"},
                                         {BALTIC_CHARSET, "BALTIC_CHARSET"},
                                         {RUSSIAN_CHARSET, "RUSSIAN_CHARSET"},
                                         {THAI_CHARSET, "THAI_CHARSET"},
                                         {EASTEUROPE_CHARSET, "EASTEUROPE_CHARSET"},
                                         {OEM_CHARSET, "OEM_CHARSET"},
                                     }};

// A set type: the entries name the single members, so bold italic is described by two of them
// together.
const Classes::TTypeInfo FontStylesInfo{
    Classes::tkSet,
    "TFontStyles",
    {{fsBold, "fsBold"}, {fsItalic, "fsItalic"}, {fsUnderline, "fsUnderline"}, {fsStrikeOut, "fsStrikeOut"}}};

const Classes::TTypeInfo FontPitchInfo{
    Classes::tkEnumeration, "TFontPitch", {{fpDefault, "fpDefault"}, {fpVariable, "fpVariable"}, {fpFixed, "fpFixed"}}};

namespace {

// The classic system colours, for the time before there is a palette.
const int ClassicColors[25] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000,
    0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x808080,
    0x000000, 0x000000, 0xFFFFFF, 0x404040, 0xC0C0C0, 0x000000, 0xE1FFFF,
};

// Both sides are upper-cased before the comparison, so "CLRED" equals "clRed". The conversion is
// repeated for each entry compared.
bool SameText(const AnsiString& A, const char* B) {
    return Sysutils::AnsiUpperCase(A) == Sysutils::AnsiUpperCase(AnsiString(B));
}

// Linear search that ends at the first match. Value is written on a match alone; after false it
// still holds what the caller put there.
bool IdentToInt(const Classes::TTypeInfo& Type, const AnsiString& Ident, int& Value) {
    for (const Classes::TIdentMapEntry& E : Type.Values)
        if (SameText(Ident, E.Name)) {
            Value = E.Value;
            return true;
        }
    return false;
}

}  // namespace

// Sorts the value by its top bit first, then by the two special markers, and treats the rest as
// RGB. For 0x8000000F the index is 15: the platform's colour 15 is returned, or ClassicColors[15]
// when the platform has none to give.
TColor ColorToRGB(TColor Color) {
    if (static_cast<unsigned>(Color) & 0x80000000u) {
        // The low byte alone selects the colour, so Index lies between 0 and 255 and cannot be
        // negative.
        const int Index = static_cast<int>(static_cast<unsigned>(Color) & 0xFFu);
        int Resolved = 0;
        if (Vcl::Platform::SystemColor(Index, Resolved)) return Resolved;
        // The table ends at index 24; a higher index yields 0 instead of reading past the end.
        return Index < 25 ? ClassicColors[Index] : 0;
    }
    // The two markers are compared as whole values, before the mask below cuts off their high
    // bits.
    if (Color == clNone) return clWhite;
    if (Color == clDefault) return clBlack;
    // Drops the top byte: 0x02FF8000 becomes 0xFF8000.
    return Color & 0xFFFFFF;
}

// Color is bound directly to the int reference of IdentToInt, which needs TColor to be int itself.
// An unknown name leaves Color as it was.
bool IdentToColor(const AnsiString& Ident, TColor& Color) { return IdentToInt(ColorInfo, Ident, Color); }

bool IdentToCharset(const AnsiString& Ident, int& Charset) { return IdentToInt(CharsetInfo, Ident, Charset); }

// ------------------------------------------------------------------- TFont

TFont::TFont() = default;

TFont::~TFont() = default;

// Runs the handler synchronously, after the new value is stored, so the handler can already read
// it. The setters do not compare old and new: setting the same value notifies again.
void TFont::Changed() {
    if (OnChange) OnChange(this);
}

// Copies the fields directly instead of calling the setters, so the handler runs once, when the
// font is complete, and not after each field. OnChange is not copied: the target keeps its own
// handler.
void TFont::Assign(Classes::TPersistent* Source) {
    auto* From = dynamic_cast<TFont*>(Source);
    // A null Source and an object that is no TFont both end up here and are left to the base
    // class.
    if (!From) {
        TPersistent::Assign(Source);
        return;
    }
    FCharset = From->FCharset;
    FColor = From->FColor;
    FHeight = From->FHeight;
    FName = From->FName;
    FStyle = From->FStyle;
    FPitch = From->FPitch;
    Changed();
}

void TFont::SetCharset(TFontCharset Value) {
    FCharset = Value;
    Changed();
}

void TFont::SetColor(TColor Value) {
    FColor = Value;
    Changed();
}

void TFont::SetHeight(int Value) {
    FHeight = Value;
    Changed();
}

// Points at 96 pixels per inch, rounded as MulDiv rounds.
int TFont::GetSize() const noexcept {
    // Widened before the sign is changed, because the negation of the lowest int does not fit an
    // int.
    const long long Pixels = -static_cast<long long>(FHeight);
    // Adding 48, half the divisor, rounds to the nearest point. Division truncates towards zero,
    // so negative values are rounded by magnitude and negated afterwards. Height -11 gives (792 +
    // 48) / 96 = 8; height 12 gives -9.
    return static_cast<int>(Pixels >= 0 ? (Pixels * 72 + 48) / 96 : -((-Pixels * 72 + 48) / 96));
}

// The inverse of GetSize, with the sign turned: 8 points give -((768 + 36) / 72) = -11. The way
// back is not exact: heights -10 and -11 both read as size 8, so writing back the size that was
// read can change the height. The notification comes from SetHeight.
void TFont::SetSize(int Value) {
    const long long Points = Value;
    SetHeight(static_cast<int>(Points >= 0 ? -((Points * 96 + 36) / 72) : (-Points * 96 + 36) / 72));
}

void TFont::SetName(const AnsiString& Value) {
    FName = Value;
    Changed();
}

// Replaces the whole set; to add one style, a caller must start from the current one.
void TFont::SetStyle(TFontStyles Value) {
    FStyle = Value;
    Changed();
}

void TFont::SetPitch(TFontPitch Value) {
    FPitch = Value;
    Changed();
}

namespace {

// Must stay below the tables it names: objects of one source file are initialized in the order of
// their definition, so the tables are complete when this constructor runs.
const Classes::TPublishedClass<TFont> FontClass("TFont",
                                                {
                                                    Classes::Published<&TFont::Charset>("Charset", CharsetInfo),
                                                    Classes::Published<&TFont::Color>("Color", ColorInfo),
                                                    Classes::Published<&TFont::Height>("Height"),
                                                    Classes::Published<&TFont::Size>("Size"),
                                                    Classes::Published<&TFont::Name>("Name"),
                                                    Classes::Published<&TFont::Style>("Style", FontStylesInfo),
                                                    Classes::Published<&TFont::Pitch>("Pitch", FontPitchInfo),
                                                });

}  // namespace

}  // namespace Graphics
