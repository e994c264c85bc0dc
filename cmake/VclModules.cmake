# How a module is built against the class library: a package with
# vcl_add_package, a program with vcl_add_program. The same file serves this
# tree and, installed beside Vcl50Config.cmake, a project of its own: it names
# only the targets Vcl50::Vcl50 (the run-time package), Vcl50::vclres (the
# resource compiler) and Vcl50::ProgramStartup and Vcl50::PackageStartup (the
# start-up code), which this tree defines as aliases and the installed CMake
# package as imported targets.

# Hidden visibility keeps every module's internals inside it: only what a
# module marks PACKAGE becomes a dynamic symbol. No STB_GNU_UNIQUE symbols:
# glibc never unmaps a library that has one. Binding happens at load time, all
# of it, so that a module with an unresolved symbol fails to load instead of
# failing later; with everything bound, a call into another module goes
# through its GOT entry at once instead of through a PLT stub (-fno-plt).
function(vcl_module_options target)
    target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden -fno-plt
        $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(${target} PRIVATE -Wl,--enable-new-dtags -Wl,-z,now)
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "SHARED_LIBRARY")
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# vcl_resources(TARGET MANIFEST [REQUIRES NAME...]): compiles a resource
# manifest (JSON, docs/resources.md) into the module's resource section.
# REQUIRES gives the required packages of its PACKAGEINFO, which the manifest
# then must not list.
function(vcl_resources target manifest)
    cmake_parse_arguments(PARSE_ARGV 2 R "" "" "REQUIRES")
    get_filename_component(source ${manifest} ABSOLUTE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources.cpp)
    set(requires)
    if(R_REQUIRES)
        list(JOIN R_REQUIRES "," names)
        set(requires --requires ${names})
    endif()
    # DEPENDS knows a target by its own name, not by an alias.
    get_target_property(vclres Vcl50::vclres ALIASED_TARGET)
    if(NOT vclres)
        set(vclres Vcl50::vclres)
    endif()
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${vclres} ${source} ${output} --depfile ${output}.d ${requires}
        DEPENDS ${vclres} ${source}
        DEPFILE ${output}.d
        COMMENT "Compiling the resources of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()

# What every module gets: the run-time package, the packages it requires, the
# options above and RUNPATH $ORIGIN, for modules that lie side by side. Built
# against an installed run-time package, a module also finds that package's
# directory while it lies in its build tree; installed, it has $ORIGIN alone.
# Sets <prefix>_NAMES in the caller to the PACKAGEINFO names of the required
# packages, VCL50 first.
function(vcl_module_links target prefix)
    set(names VCL50)
    foreach(package IN LISTS ARGN)
        if(NOT TARGET ${package})
            message(FATAL_ERROR "${target} requires ${package}, which is no target: a required package is made by "
                "vcl_add_package before it is required, or imported (Vcl50::Dorvbpl1)")
        endif()
        get_target_property(name ${package} VCL_PACKAGE_NAME)
        if(NOT name)
            message(FATAL_ERROR "${target} requires ${package}, which is no package of the class library")
        endif()
        list(APPEND names ${name})
    endforeach()
    list(REMOVE_DUPLICATES names)
    target_link_libraries(${target} PRIVATE Vcl50::Vcl50 ${ARGN})
    vcl_module_options(${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    get_target_property(imported Vcl50::Vcl50 IMPORTED)
    if(imported)
        set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN")
    endif()
    set(${prefix}_NAMES ${names} PARENT_SCOPE)
endfunction()

# vcl_add_package(NAME [FILE FILE_NAME] SOURCES SOURCE... [RESOURCES MANIFEST]
#                 [REQUIRES PACKAGE...] [LINKS LIBRARY...])
# A package: a shared library called NAME.bpl (or FILE_NAME) with the package
# start-up code. REQUIRES names the packages it links at load time, targets of
# vcl_add_package or imported ones (Vcl50::Dorvbpl1); with the run-time
# package, VCL50, they are the required packages of its PACKAGEINFO, which its
# manifest gives otherwise. LINKS are other libraries linked into it.
function(vcl_add_package name)
    cmake_parse_arguments(PARSE_ARGV 1 P "" "FILE;RESOURCES" "SOURCES;REQUIRES;LINKS")
    if(P_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vcl_add_package(${name}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT P_FILE)
        set(P_FILE ${name}.bpl)
    endif()
    add_library(${name} SHARED ${P_SOURCES} $<TARGET_OBJECTS:Vcl50::PackageStartup>)
    get_filename_component(stem ${P_FILE} NAME_WLE)
    get_filename_component(extension ${P_FILE} LAST_EXT)
    string(TOUPPER ${stem} package_name)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${stem} PREFIX "" SUFFIX "${extension}"
        VCL_PACKAGE_NAME ${package_name})
    vcl_module_links(${name} REQUIRED ${P_REQUIRES})
    target_link_libraries(${name} PRIVATE ${P_LINKS})
    if(P_RESOURCES)
        vcl_resources(${name} ${P_RESOURCES} REQUIRES ${REQUIRED_NAMES})
    endif()
endfunction()

# vcl_add_program(NAME SOURCES SOURCE... [RESOURCES MANIFEST] [REQUIRES PACKAGE...]
#                 [LINKS LIBRARY...])
# A program with the program start-up code, linked at load time against the
# packages of REQUIRES.
function(vcl_add_program name)
    cmake_parse_arguments(PARSE_ARGV 1 P "" "RESOURCES" "SOURCES;REQUIRES;LINKS")
    if(P_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vcl_add_program(${name}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
    endif()
    add_executable(${name} ${P_SOURCES} $<TARGET_OBJECTS:Vcl50::ProgramStartup>)
    vcl_module_links(${name} REQUIRED ${P_REQUIRES})
    target_link_libraries(${name} PRIVATE ${P_LINKS})
    # Code for a shared object reaches other modules' variables through the
    # GOT. Position-independent executable code would instead copy them into
    # the program (copy relocations): the shared text would then live in the
    # program rather than in the package that owns it.
    target_compile_options(${name} PRIVATE -fPIC)
    if(P_RESOURCES)
        vcl_resources(${name} ${P_RESOURCES})
    endif()
endfunction()
