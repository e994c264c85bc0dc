// Placeholder until the user32 backend lands.
#include "platform/ScreenLook.hpp"
namespace Vcl::Platform {
bool WindowExposed(const std::string&) { return false; }
bool ShownFont(const std::string&, const std::string&, TShownFont&) { return false; }
}  // namespace Vcl::Platform
