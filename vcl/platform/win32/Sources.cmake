# The libraries of the Win32 window system, as lists of sources that a
# project including this file builds as it needs: this folder's own project
# (CMakeLists.txt beside it) and the tree's Windows build.
#
#   VCL_WIN32_WIDGETS_SOURCES     the window system behind the controls
#                                 (platform/Widgets.hpp), for Vcl50.bpl
#   VCL_WIN32_AUTOMATION_SOURCES  calls from the event loop and a look at the
#                                 windows (platform/EventTimers.hpp,
#                                 platform/ScreenLook.hpp): no state of their
#                                 own, so they may be linked beside
#                                 Vcl50.bpl's copy of the backend
#   VCL_WIN32_LIBRARIES           the system's import libraries they need
#   VCL_WIN32_DEFINITIONS         what they are compiled with
#
# Their headers are included as "platform/win32/...", from the folder vcl/;
# the inline part of platform/Runtime.hpp lies in backend/ of this folder.
set(VCL_WIN32_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VCL_WIN32_WIDGETS_SOURCES
    ${VCL_WIN32_DIR}/Widgets.cpp
    ${VCL_WIN32_DIR}/Fonts.cpp
    ${VCL_WIN32_DIR}/Application.cpp
    ${VCL_WIN32_DIR}/MessageBox.cpp)
set(VCL_WIN32_AUTOMATION_SOURCES
    ${VCL_WIN32_DIR}/EventTimers.cpp
    ${VCL_WIN32_DIR}/ScreenLook.cpp)
set(VCL_WIN32_LIBRARIES user32 gdi32 comctl32)
# The W functions, and no min and max macros in the way of std::min.
set(VCL_WIN32_DEFINITIONS UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
