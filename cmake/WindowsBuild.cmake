# The Windows build of the tree: the same sources as PE modules, made with
# MinGW-w64 on a Linux machine (cmake/MinGW-w64.cmake).
if(DORV_SANITIZE OR DORV_BUILD_FUZZERS)
    message(FATAL_ERROR "The sanitizers and the fuzz targets are built on Linux only")
endif()
enable_language(RC)

# The resource compiler runs on the machine that builds, so it comes from a
# build for that machine: tools/windows.sh builds it first.
set(DORV_HOST_VCLRES "" CACHE FILEPATH "vclres of a build for the building machine")
if(NOT EXISTS "${DORV_HOST_VCLRES}")
    message(FATAL_ERROR "The Windows build needs vclres built for this machine: -DDORV_HOST_VCLRES=/path/to/vclres "
        "(tools/windows.sh builds it)")
endif()
add_executable(vclres IMPORTED GLOBAL)
set_target_properties(vclres PROPERTIES IMPORTED_LOCATION "${DORV_HOST_VCLRES}")
add_executable(Vcl50::vclres ALIAS vclres)

# The C++ run time, shared by every module so that a text or an exception made
# in one is the same object in another: its DLLs lie beside the modules.
set(DORV_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" REALPATH)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "The compiler does not know where ${dll} is")
    endif()
    list(APPEND DORV_RUNTIME_DLLS "${path}")
endforeach()
file(COPY ${DORV_RUNTIME_DLLS} DESTINATION ${CMAKE_BINARY_DIR}/bin)

if(DORV_BUILD_TESTS)
    enable_testing()
    # GoogleTest from Debian's sources, built for Windows with the tree.
    set(DORV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${DORV_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(library gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${library})
            add_library(GTest::${library} ALIAS ${library})
        endif()
    endforeach()
    include(GoogleTest)
endif()
