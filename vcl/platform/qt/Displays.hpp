// The display that Qt is about to show the windows on, and whether it can be
// opened. Qt ends the process with an abort and a list of its platform
// plugins when none can open its display; the application object is made
// only once this says that one can.
#pragma once

#include <string>

namespace Vcl::Platform {

// Empty when a display that Qt will try can be opened, or when Qt is to use
// a platform other than X or Wayland (it then checks its own); else one line
// that names each display that could not be opened, and why. Costs a
// connection to a local socket, made and closed, where the display is there.
std::string DisplayProblem();

}  // namespace Vcl::Platform
