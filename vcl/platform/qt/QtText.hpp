// Texts where they meet the screen: code page 1251 on the units' side,
// Unicode on Qt's.
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "text/Cp1251.hpp"

namespace Vcl::Platform {

inline QString ToQString(std::string_view Text) {
    const std::u16string Wide = Cp1251ToUtf16(Text);
    return QString::fromUtf16(Wide.data(), static_cast<qsizetype>(Wide.size()));
}

// Characters that code page 1251 lacks become '?'.
inline std::string FromQString(const QString& Text) {
    const QByteArray Utf8 = Text.toUtf8();
    return Utf8ToCp1251(std::string_view(Utf8.constData(), static_cast<std::size_t>(Utf8.size())));
}

}  // namespace Vcl::Platform
