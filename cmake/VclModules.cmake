# How the modules of the system are built: the class library's run-time
# package, the packages and the programs that use it.

# Hidden visibility keeps every module's internals inside it: only what a
# module marks PACKAGE becomes a dynamic symbol. No STB_GNU_UNIQUE symbols:
# glibc never unmaps a library that has one. Binding happens at load time, all
# of it, so that a module with an unresolved symbol fails to load instead of
# failing later; with everything bound, a call into another module goes
# through its GOT entry at once instead of through a PLT stub (-fno-plt).
function(vcl_module_options target)
    target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden -fno-gnu-unique -fno-plt)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(${target} PRIVATE -Wl,--enable-new-dtags -Wl,-z,now)
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "SHARED_LIBRARY")
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# Compiles a resource manifest (JSON) into the module's resource section.
function(vcl_resources target manifest)
    get_filename_component(source ${manifest} ABSOLUTE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND vclres ${source} ${output} --depfile ${output}.d
        DEPENDS vclres ${source}
        DEPFILE ${output}.d
        COMMENT "Compiling the resources of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()

# add_vcl_package(target FILE <file name> SOURCES ... [RESOURCES manifest] [LINKS ...])
function(add_vcl_package target)
    cmake_parse_arguments(P "" "FILE;RESOURCES" "SOURCES;LINKS" ${ARGN})
    add_library(${target} SHARED ${P_SOURCES} $<TARGET_OBJECTS:vcl_package_startup>)
    get_filename_component(stem ${P_FILE} NAME_WLE)
    get_filename_component(extension ${P_FILE} LAST_EXT)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${stem} PREFIX "" SUFFIX ${extension})
    target_link_libraries(${target} PRIVATE vcl50 ${P_LINKS})
    vcl_module_options(${target})
    if(P_RESOURCES)
        vcl_resources(${target} ${P_RESOURCES})
    endif()
endfunction()

# add_vcl_program(target SOURCES ... [RESOURCES manifest] [LINKS ...])
function(add_vcl_program target)
    cmake_parse_arguments(P "" "RESOURCES" "SOURCES;LINKS" ${ARGN})
    add_executable(${target} ${P_SOURCES} $<TARGET_OBJECTS:vcl_program_startup>)
    target_link_libraries(${target} PRIVATE vcl50 ${P_LINKS})
    vcl_module_options(${target})
    # Code for a shared object reaches other modules' variables through the
    # GOT. Position-independent executable code would instead copy them into
    # the program (copy relocations): the shared text would then live in the
    # program rather than in the package that owns it.
    target_compile_options(${target} PRIVATE -fPIC)
    if(P_RESOURCES)
        vcl_resources(${target} ${P_RESOURCES})
    endif()
endfunction()

# add_vcl_test(target SOURCES ... [RESOURCES manifest] [LINKS ...] [OWN_MAIN])
# A test program: a program of the class library whose entry runs GoogleTest,
# on Qt's offscreen platform. OWN_MAIN leaves the unit table and the entry to
# the test's own sources.
function(add_vcl_test target)
    cmake_parse_arguments(P "OWN_MAIN" "RESOURCES" "SOURCES;LINKS" ${ARGN})
    set(sources ${P_SOURCES})
    if(NOT P_OWN_MAIN)
        list(APPEND sources $<TARGET_OBJECTS:vcl_test_main>)
    endif()
    add_vcl_program(${target} SOURCES ${sources} RESOURCES ${P_RESOURCES} LINKS vcltesting GTest::gtest GTest::gmock ${P_LINKS})
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DORV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
        TIMEOUT 600)
endfunction()
