// The fonts of the widgets, made once for each look asked for and kept until
// the application object goes. The class library's heights are those of a
// LOGFONT: below zero the height of the characters, above zero that of a line.
// Every text is code page 1251, so every font is asked for with the Cyrillic
// character set: the font mapper then picks one that has those letters, such
// as a substitute for "MS Sans Serif" where that one has none.
#include <windows.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/win32/ScreenText.hpp"
#include "platform/win32/WidgetWindows.hpp"

namespace Vcl::Platform::Win32 {

namespace {

using TFontKey = std::tuple<std::wstring, int, bool, bool, bool, bool, bool>;

std::map<TFontKey, HFONT>& Fonts() {
    // Never destroyed itself, so that no order of static destruction matters.
    static auto* const Made = new std::map<TFontKey, HFONT>;
    return *Made;
}

}  // namespace

HFONT FontOf(const TFontSpec& Wanted) {
    std::wstring Family = WideFromCp1251(Wanted.Family);
    if (Family.size() >= LF_FACESIZE) Family.resize(LF_FACESIZE - 1);
    const int Height = std::clamp(Wanted.Height, -4096, 4096);
    const TFontKey Key{Family, Height, Wanted.Bold, Wanted.Italic, Wanted.Underline, Wanted.StrikeOut, Wanted.FixedPitch};
    auto& Made = Fonts();
    const auto Found = Made.find(Key);
    if (Found != Made.end()) return Found->second;
    LOGFONTW Font{};
    Font.lfHeight = Height;
    Font.lfWeight = Wanted.Bold ? FW_BOLD : FW_NORMAL;
    Font.lfItalic = Wanted.Italic;
    Font.lfUnderline = Wanted.Underline;
    Font.lfStrikeOut = Wanted.StrikeOut;
    Font.lfCharSet = RUSSIAN_CHARSET;
    Font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    Font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    Font.lfQuality = DEFAULT_QUALITY;
    Font.lfPitchAndFamily = Wanted.FixedPitch ? FIXED_PITCH | FF_MODERN : DEFAULT_PITCH | FF_DONTCARE;
    std::copy(Family.begin(), Family.end(), Font.lfFaceName);
    const HFONT Created = CreateFontIndirectW(&Font);
    if (!Created) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    Made.emplace(Key, Created);
    return Created;
}

void DestroyFonts() noexcept {
    for (const auto& [Key, Font] : Fonts()) DeleteObject(Font);
    Fonts().clear();
}

}  // namespace Vcl::Platform::Win32
