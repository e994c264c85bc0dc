// Encoders of the resource compiler for the resources that are not plain bytes.
// Each throws std::exception with a message that names what is wrong.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Vcl::Tools {

// UTF-8 text as UTF-16LE, zero-terminated.
std::vector<unsigned char> Utf16Text(const std::string& Utf8);
// A 32 by 32, 16-colour icon file (.ico) from an XPM image of that size.
std::vector<unsigned char> IconFromXpm(const std::vector<unsigned char>& Xpm);
// The version record from {"file": "1.0.0.0", "product": "1.0.0.0",
// "language": "0x0419" or 1049, "codepage": 1251}.
std::vector<unsigned char> VersionRecord(const nlohmann::json& Given);

}  // namespace Vcl::Tools
