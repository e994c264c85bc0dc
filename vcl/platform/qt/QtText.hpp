// Texts where they meet the screen: code page 1251 on the class library's
// side, Unicode on Qt's.
#pragma once

#include <QString>

#include "text/Cp1251.hpp"
#include "System.hpp"

namespace Vcl::Platform {

inline QString ToQString(const System::AnsiString& Text) {
    const std::u16string Wide = Cp1251ToUtf16(std::string_view(Text.c_str(), static_cast<std::size_t>(Text.Length())));
    return QString::fromUtf16(Wide.data(), static_cast<qsizetype>(Wide.size()));
}

// Characters that code page 1251 lacks become '?'.
inline System::AnsiString FromQString(const QString& Text) {
    const QByteArray Utf8 = Text.toUtf8();
    const std::string Ansi = Utf8ToCp1251(std::string_view(Utf8.constData(), static_cast<std::size_t>(Utf8.size())));
    return System::AnsiString(Ansi.data(), static_cast<int>(Ansi.size()));
}

}  // namespace Vcl::Platform
