// Qt: the backend replaces the forms' families by the fonts that it installs
// with the program, before it asks for them.
#include "ShownFonts.hpp"

namespace FormsTesting {
const char* const SansSerifAsked = "DejaVu Sans";
const char* const SansSerifFound = "DejaVu Sans";
}  // namespace FormsTesting
