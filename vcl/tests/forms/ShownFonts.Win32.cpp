// Windows: the backend asks for the family as the form names it, and the
// system's font mapper picks a font that has the Cyrillic letters. Wine's,
// with the fonts that Debian gives it, picks Liberation Sans (a Windows
// system has "MS Sans Serif" of its own).
#include "ShownFonts.hpp"

namespace FormsTesting {
const char* const SansSerifAsked = "MS Sans Serif";
const char* const SansSerifFound = "Liberation Sans";
}  // namespace FormsTesting
