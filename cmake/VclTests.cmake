# The test programs of this tree; not installed.

# vcl_add_test(NAME SOURCES SOURCE... [RESOURCES MANIFEST | FORMS FILE... ICON XPM] [REQUIRES PACKAGE...]
#              [LINKS LIBRARY...] [OWN_MAIN])
# A test program: a program of the class library whose entry runs GoogleTest,
# on a display with no screen: Qt's offscreen platform, or under Wine its null
# graphics driver (tools/wine-run.sh). OWN_MAIN leaves the unit table and the
# entry to the test's own sources.
function(vcl_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 P "OWN_MAIN" "RESOURCES;ICON" "SOURCES;FORMS;REQUIRES;LINKS")
    if(P_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vcl_add_test(${name}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
    endif()
    set(sources ${P_SOURCES})
    if(NOT P_OWN_MAIN)
        list(APPEND sources $<TARGET_OBJECTS:vcl_test_main>)
    endif()
    set(resources)
    if(P_RESOURCES)
        set(resources RESOURCES ${P_RESOURCES})
    endif()
    if(P_FORMS)
        list(APPEND resources FORMS ${P_FORMS})
    endif()
    if(P_ICON)
        list(APPEND resources ICON ${P_ICON})
    endif()
    # The tests' own tables are shaped on purpose, some without the units of a package they link (a test of
    # the package's own table): the build leaves them as they are, and gives them no units of their own.
    set(VCL_CHECK_UNIT_TABLES OFF)
    vcl_add_program(${name} SOURCES ${sources} ${resources} UNITS REQUIRES ${P_REQUIRES}
        LINKS vcltesting GTest::gtest GTest::gmock ${P_LINKS})
    target_precompile_headers(${name} REUSE_FROM vcl_test_main)
    add_test(NAME ${name} COMMAND ${name})
    set(environment QT_QPA_PLATFORM=offscreen DORV_SOURCE_DIR=${CMAKE_SOURCE_DIR})
    if(WIN32)
        # Every test in the build's one Wine prefix, wherever its program lies.
        list(APPEND environment DORV_WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600)
endfunction()

# vcl_test_output_directory(DIRECTORY TARGET...): builds the modules TARGET... into DIRECTORY, a
# directory below the one of every other module, where they still find the run-time package and
# the modules they link in the directory above: through their search path on Linux. The Windows
# loader looks beside the program and in the system's directories only: there the run-time
# package and the C++ run time's DLLs are copied beside them.
function(vcl_test_output_directory directory)
    foreach(target IN LISTS ARGN)
        set_target_properties(${target} PROPERTIES
            RUNTIME_OUTPUT_DIRECTORY ${directory} LIBRARY_OUTPUT_DIRECTORY ${directory}
            INSTALL_RPATH "$ORIGIN:$ORIGIN/..")
        if(WIN32)
            add_custom_command(TARGET ${target} PRE_LINK
                COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
                COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vcl50> ${DORV_RUNTIME_DLLS} ${directory}
                VERBATIM)
        endif()
    endforeach()
endfunction()
