#include "Encoders.hpp"

#include <stdexcept>

namespace Vcl::Tools {

std::vector<unsigned char> Utf16Text(const std::string& Utf8) {
    std::vector<unsigned char> Out;
    auto Put = [&](char32_t Unit) {
        Out.push_back(static_cast<unsigned char>(Unit & 0xFF));
        Out.push_back(static_cast<unsigned char>(Unit >> 8));
    };
    for (std::size_t I = 0; I < Utf8.size();) {
        const auto Lead = static_cast<unsigned char>(Utf8[I]);
        const int More = Lead < 0x80 ? 0 : (Lead & 0xE0) == 0xC0 ? 1 : (Lead & 0xF0) == 0xE0 ? 2 : (Lead & 0xF8) == 0xF0 ? 3 : -1;
        if (More < 0 || I + static_cast<std::size_t>(More) >= Utf8.size() + (More == 0 ? 1 : 0))
            throw std::invalid_argument("text is not UTF-8");
        char32_t C = More == 0 ? Lead : Lead & (0x3F >> More);
        for (int K = 1; K <= More; ++K) {
            const auto Next = static_cast<unsigned char>(Utf8[I + static_cast<std::size_t>(K)]);
            if ((Next & 0xC0) != 0x80) throw std::invalid_argument("text is not UTF-8");
            C = (C << 6) | (Next & 0x3F);
        }
        I += static_cast<std::size_t>(More) + 1;
        if (C >= 0x10000) {
            C -= 0x10000;
            Put(0xD800 + (C >> 10));
            Put(0xDC00 + (C & 0x3FF));
        } else {
            Put(C);
        }
    }
    Put(0);
    return Out;
}

std::vector<unsigned char> IconFromXpm(const std::vector<unsigned char>&) {
    throw std::runtime_error("icons are not supported yet");
}

std::vector<unsigned char> VersionRecord(const nlohmann::json&) {
    throw std::runtime_error("version records are not supported yet");
}

}  // namespace Vcl::Tools
