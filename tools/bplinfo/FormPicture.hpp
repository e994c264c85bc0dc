// "bplinfo --form NAME --png OUT.png": a form description drawn as the class
// library shows it, by a child process (bplform) on Qt's offscreen platform,
// from the description alone: none of the module's code runs, and the module
// is not loaded.
#pragma once

#include <string>

#include "ModuleReport.hpp"

namespace Bplinfo {

// Writes the picture of the form that Form describes to Picture. Throws
// EReadError, beginning with the module's file name, when the reader refuses
// the description (its message names the line) or the picture cannot be made.
void DrawForm(const TModuleReport& Report, const TResource& Form, const std::string& Picture,
              const std::string& DrawProgram);

}  // namespace Bplinfo
