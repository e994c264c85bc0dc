// The font that the screen shows for the forms' "MS Sans Serif", which the
// window system of each platform replaces in a way of its own. Each platform's
// answer lies in a file of its own, which the build picks for the system it
// builds for.
#pragma once

namespace FormsTesting {

// The family that a widget asks the window system for, and the one found.
extern const char* const SansSerifAsked;
extern const char* const SansSerifFound;

}  // namespace FormsTesting
