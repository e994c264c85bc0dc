# How a module is built against the class library: a package with
# vcl_add_package, a program with vcl_add_program. The same file serves this
# tree and, installed beside Vcl50Config.cmake, a project of its own: it names
# only the targets Vcl50::Vcl50 (the run-time package), Vcl50::vclres (the
# resource compiler), Vcl50::bplinfo (the package inspector, which checks a
# module's unit table once it is linked) and Vcl50::ProgramStartup and
# Vcl50::PackageStartup (the start-up code), which this tree defines as
# aliases and the installed CMake package as imported targets.
#
# What the build writes for a module, from what the functions are told
# (docs/sdk.md): its unit table with the library entry point or the program's
# table, the entries of the units that only count, the exports of those
# entries, and its resources (form descriptions, DESCRIPTION, PACKAGEINFO,
# PACKAGEOPTIONS, the icon and the version record). All of it is portable C++
# on the class library's macros and a resource manifest for vclres.

# Run as a script (cmake -P) after a module is linked: bplinfo --verify reads
# its unit table from the file, and a module that requires a package but runs
# none of its units is refused. The file is removed then, so that the next
# build links it again instead of taking it as done.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED VCL_VERIFY_MODULE)
    execute_process(COMMAND ${VCL_BPLINFO} --verify ${VCL_VERIFY_MODULE}
        RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT status EQUAL 0)
        file(REMOVE ${VCL_VERIFY_MODULE})
        # Lines that begin with a blank are shown as they are, not wrapped.
        string(STRIP "${said}" said)
        string(REPLACE "\n" "\n " said "${said}")
        message(FATAL_ERROR " ${said}")
    endif()
    return()
endif()

# Hidden visibility keeps every module's internals inside it: only what a
# module marks PACKAGE becomes a dynamic symbol. No STB_GNU_UNIQUE symbols:
# glibc never unmaps a library that has one. Binding happens at load time, all
# of it, so that a module with an unresolved symbol fails to load instead of
# failing later; with everything bound, a call into another module goes
# through its GOT entry at once instead of through a PLT stub (-fno-plt).
function(vcl_module_options target)
    if(WIN32)
        # A PE module binds to its own symbols and shares only what it
        # exports; the loader binds every import at load time.
        return()
    endif()
    target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden -fno-plt
        $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(${target} PRIVATE -Wl,--enable-new-dtags -Wl,-z,now)
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "SHARED_LIBRARY")
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# DEPENDS knows a target by its own name, not by an alias.
function(_vcl_real_target out target)
    get_target_property(real ${target} ALIASED_TARGET)
    if(NOT real)
        set(real ${target})
    endif()
    set(${out} ${real} PARENT_SCOPE)
endfunction()

# vcl_resources(TARGET MANIFEST [REQUIRES NAME...]): compiles a resource
# manifest (JSON, docs/resources.md) into the module's resource section.
# REQUIRES gives the required packages of its PACKAGEINFO, which the manifest
# then must not list.
function(vcl_resources target manifest)
    cmake_parse_arguments(PARSE_ARGV 2 R "" "" "REQUIRES")
    get_filename_component(source ${manifest} ABSOLUTE)
    # Resources are a section of the module's own on ELF; on Windows they are
    # the module's PE resources, compiled from a resource script.
    if(WIN32)
        set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources.rc)
    else()
        set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources.cpp)
    endif()
    set(requires)
    if(R_REQUIRES)
        list(JOIN R_REQUIRES "," names)
        set(requires --requires ${names})
    endif()
    _vcl_real_target(vclres Vcl50::vclres)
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
# packages, VCL50 first, and <prefix>_UNITS to the units of theirs that the
# module runs, in the order of REQUIRES.
function(vcl_module_links target prefix)
    set(names VCL50)
    set(units)
    foreach(package IN LISTS ARGN)
        if(NOT TARGET ${package})
            message(FATAL_ERROR "${target} requires ${package}, which is no target: a required package is made by "
                "vcl_add_package before it is required, or imported (Vcl50::Dorvbpl1)")
        endif()
        get_target_property(name ${package} VCL_PACKAGE_NAME)
        if(NOT name)
            message(FATAL_ERROR "${target} requires ${package}, which is no package of the class library")
        endif()
        if(NOT name STREQUAL "VCL50" AND NOT name IN_LIST names)
            get_target_property(interface ${package} VCL_INTERFACE_UNITS)
            if(interface)
                list(APPEND units ${interface})
            endif()
        endif()
        list(APPEND names ${name})
    endforeach()
    list(REMOVE_DUPLICATES names)
    target_link_libraries(${target} PRIVATE Vcl50::Vcl50 ${ARGN})
    vcl_module_options(${target})
    set(${prefix}_NAMES ${names} PARENT_SCOPE)
    set(${prefix}_UNITS ${units} PARENT_SCOPE)
    if(WIN32)
        # The system's loader looks beside the program: no search path to write.
        return()
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    get_target_property(imported Vcl50::Vcl50 IMPORTED)
    if(imported)
        set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN")
    endif()
endfunction()

# _vcl_units(OUT TARGET MAIN_UNIT UNITS_GIVEN UNITS SOURCES IMPORTED): the
# module's own units: UNITS when given (even empty), else the main unit (a
# package's, named after its file) and one unit for each C++ source, named
# after it, in their order.
function(_vcl_units out target main given units sources imported)
    # The units of the class library and those that every package contains of
    # its own (its start-up unit and its copies of the system's interface
    # units): no module may name a unit of its own so.
    set(reserved System Sysconst Sysutils Activex Math Flatsb Multimon Consts Typinfo Classes Graphics Contnrs
        Clipbrd Imglist Actnlist Menus Controls Stdctrls Stdactns Forms Printers Sysinit Windows messages Commctrl
        Imm Winspool)
    if(NOT given)
        set(units ${main})
        foreach(source IN LISTS sources)
            if(source MATCHES "\\.(cpp|cxx|cc|c\\+\\+)$" AND NOT source MATCHES "\\$<")
                get_filename_component(unit ${source} NAME_WE)
                list(APPEND units ${unit})
            endif()
        endforeach()
    endif()
    set(seen)
    set(result)
    foreach(unit IN LISTS units)
        string(TOLOWER ${unit} key)
        if(key IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${key})
        if(NOT unit MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
            message(FATAL_ERROR "${target}: the unit ${unit} has no name that C++ and PACKAGEINFO can hold: a unit "
                "is named like an identifier (give the units with UNITS)")
        endif()
        foreach(taken IN LISTS reserved imported)
            string(TOLOWER ${taken} other)
            if(key STREQUAL other)
                message(FATAL_ERROR "${target}: its unit ${unit} has the name of a unit that the class library or "
                    "a required package contains (${taken}): give it another")
            endif()
        endforeach()
        list(APPEND result ${unit})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Writes a generated file only when its content changes, so that nothing built
# from it is built again.
function(_vcl_write_if_changed path content)
    if(EXISTS ${path})
        file(READ ${path} old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE ${path} "${content}")
endfunction()

function(_vcl_json_string out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# _vcl_unit_table(TARGET KIND UNITS INTERFACE IMPORTED): the module's unit
# table with its entry point (a package's) or in its place (a program's), and
# one source for each of its units with entries that only count and their
# exports, in a static library TARGET_unit_table. The linker
# takes from it only what the module's objects lack: a unit whose source (or
# object library) defines its own entries keeps them, and a module whose code
# defines DllEntryPoint (a package) or Sysinit::ProgramUnits (a program) keeps
# its own table. The module links it before any shared library, so that the
# packages its table runs count as needed. A test made of a module's units
# links the same library for their entries.
function(_vcl_unit_table target kind units interface imported)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_vcl)
    set(note "Written by the build from the units that CMakeLists.txt gives ${target}. Do not edit.")
    set(declarations)
    foreach(unit IN LISTS imported)
        string(APPEND declarations "DECLARE_PACKAGE_UNIT(${unit})\n")
    endforeach()
    set(rows)
    foreach(unit IN LISTS imported units)
        list(APPEND rows "    UNIT_ENTRIES(${unit}),\n")
    endforeach()
    string(JOIN "" rows ${rows})
    set(sources ${dir}/UnitTable.cpp)
    foreach(unit IN LISTS units)
        if(unit IN_LIST interface)
            set(declare DECLARE_PACKAGE_UNIT)
        else()
            set(declare DECLARE_UNIT)
        endif()
        string(APPEND declarations "${declare}(${unit})\n")
        _vcl_write_if_changed(${dir}/Unit_${unit}.cpp "// The entries of unit ${unit}, which only count, and their \
exports; a source that defines\n// entries of its own takes their place.\n// ${note}\n#include <Vcl50.hpp>\n
${declare}(${unit})\nCOUNTER_ONLY_UNIT(${unit})\nUNIT_EXPORTS(${unit});\n")
        list(APPEND sources ${dir}/Unit_${unit}.cpp)
    endforeach()
    if(kind STREQUAL "package")
        set(table "// The package's own start-up and system interface units, whose entries only count.
PACKAGE_SYSTEM_UNITS

namespace {
// The class library's units, those of the required packages that it runs, then its own.
const PackageUnitEntry UnitRows[] = {
    PACKAGE_SYSTEM_ROWS,
${rows}};
}  // namespace

int WINAPI DllEntryPoint(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) { return 1; }

PACKAGE_UNIT_TABLE(UnitRows);
")
    else()
        set(table "namespace {
// The class library's units, those of the required packages that it runs, then its own.
const PackageUnitEntry UnitRows[] = {
    CLASS_LIBRARY_UNITS,
${rows}};
}  // namespace

PROGRAM_UNIT_TABLE(UnitRows);
")
    endif()
    _vcl_write_if_changed(${dir}/UnitTable.cpp "// The unit table of ${target}.\n// ${note}\n#include <Sysinit.hpp>
#include <Vcl50.hpp>

${declarations}
${table}")
    add_library(${target}_unit_table STATIC ${sources})
    target_link_libraries(${target}_unit_table PRIVATE Vcl50::Vcl50)
    vcl_module_options(${target}_unit_table)
endfunction()

# _vcl_generated_resources(TARGET KIND UNITS REQUIRES FORMS DESCRIPTION ICON
# OPTIONS NEVER_BUILD): the module's resource manifest, compiled by vclres.
function(_vcl_generated_resources target kind units requires forms description icon options never_build)
    set(entries)
    foreach(form IN LISTS forms)
        get_filename_component(form ${form} ABSOLUTE)
        _vcl_json_string(file ${form})
        list(APPEND entries "{\"form\": ${file}}")
    endforeach()
    if(kind STREQUAL "package")
        if(NOT description STREQUAL "")
            _vcl_json_string(text "${description}")
            list(APPEND entries "{\"name\": \"DESCRIPTION\", \"utf16\": ${text}}")
        endif()
        if(NOT options STREQUAL "")
            list(APPEND entries "{\"name\": \"PACKAGEOPTIONS\", \"uint32\": ${options}}")
        endif()
        set(flags "\"RunOnly\", \"ProducerCpp\", \"PackageModule\"")
        if(never_build)
            set(flags "\"NeverBuild\", ${flags}")
        endif()
        # Every package contains its start-up unit and its own copies of the
        # system's interface units, those marked weak; then its own.
        set(contains "{\"name\": \"Sysinit\"}")
        foreach(unit Windows messages Commctrl Imm Winspool)
            string(APPEND contains ", {\"name\": \"${unit}\", \"flags\": 12}")
        endforeach()
        foreach(unit IN LISTS units)
            string(APPEND contains ", {\"name\": \"${unit}\"}")
        endforeach()
        list(APPEND entries "{\"name\": \"PACKAGEINFO\", \"packageinfo\": {\"flags\": [${flags}], \"contains\": [${contains}]}}")
    endif()
    if(NOT icon STREQUAL "")
        get_filename_component(icon ${icon} ABSOLUTE)
        _vcl_json_string(file ${icon})
        list(APPEND entries "{\"name\": \"MAINICON\", \"type\": \"GROUP_ICON\", \"icon\": ${file}}")
    endif()
    # The version record: the project's VERSION, in four parts.
    if(NOT "${PROJECT_VERSION}" STREQUAL "")
        string(REPLACE "." ";" parts "${PROJECT_VERSION}")
        list(LENGTH parts count)
        while(count LESS 4)
            list(APPEND parts 0)
            math(EXPR count "${count} + 1")
        endwhile()
        foreach(part IN LISTS parts)
            if(part GREATER 65535)
                message(FATAL_ERROR "${target}: the project's VERSION ${PROJECT_VERSION} has a part above 65535, "
                    "which a version record cannot hold")
            endif()
        endforeach()
        list(JOIN parts "." version)
        list(APPEND entries "{\"name\": \"1\", \"type\": \"VERSION\", \"version\": {\"file\": \"${version}\", \
\"product\": \"${version}\", \"language\": \"0x0419\", \"codepage\": 1251}}")
    endif()
    list(JOIN entries ",\n    " entries)
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}_vcl/Resources.json)
    _vcl_write_if_changed(${manifest} "{\n  \"resources\": [\n    ${entries}\n  ]\n}\n")
    set_target_properties(${target} PROPERTIES VCL_RESOURCE_MANIFEST ${manifest})
    if(kind STREQUAL "package")
        vcl_resources(${target} ${manifest} REQUIRES ${requires})
    else()
        vcl_resources(${target} ${manifest})
    endif()
endfunction()

# Once linked, a module that requires a package is refused when its unit
# table runs none of that package's units; set VCL_CHECK_UNIT_TABLES to OFF
# for a module that does so on purpose (a test of a package's own table).
# Not where the module is built for another system, whose files bplinfo does
# not read.
function(_vcl_verify target)
    if(DEFINED VCL_CHECK_UNIT_TABLES AND NOT VCL_CHECK_UNIT_TABLES)
        return()
    endif()
    if(CMAKE_CROSSCOMPILING OR NOT TARGET Vcl50::bplinfo)
        return()
    endif()
    _vcl_real_target(bplinfo Vcl50::bplinfo)
    get_target_property(imported ${bplinfo} IMPORTED)
    if(NOT imported)
        add_dependencies(${target} ${bplinfo})
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DVCL_BPLINFO=$<TARGET_FILE:${bplinfo}> -DVCL_VERIFY_MODULE=$<TARGET_FILE:${target}>
                -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
        COMMENT "Checking the unit table of ${target}"
        VERBATIM)
endfunction()

# vcl_add_package(NAME [FILE FILE_NAME] [SOURCES SOURCE...] [UNITS UNIT...]
#                 [INTERFACE_UNITS UNIT...] [REQUIRES PACKAGE...] [LINKS LIBRARY...]
#                 [FORMS FILE...] [DESCRIPTION TEXT] [ICON XPM] [OPTIONS NUMBER]
#                 [NEVER_BUILD] [RESOURCES MANIFEST])
# A package: a shared library called NAME.bpl (or FILE_NAME) with the package
# start-up code, its unit table and its resources. Its units are UNITS, or
# its main unit (named after its file) and one for each source. REQUIRES
# names the packages it links at load time, targets of vcl_add_package or
# imported ones (Vcl50::Dorvbpl1): their INTERFACE_UNITS come into its unit
# table, and with the run-time package, VCL50, they are the required packages
# of its PACKAGEINFO. INTERFACE_UNITS are the units of its own that a module
# requiring it runs in its table (all of them when not given). LINKS are other
# libraries linked into it. RESOURCES takes the resources from a manifest of
# one's own instead of FORMS, DESCRIPTION, ICON, OPTIONS and NEVER_BUILD.
function(vcl_add_package name)
    cmake_parse_arguments(PARSE_ARGV 1 P "NEVER_BUILD" "FILE;RESOURCES;DESCRIPTION;OPTIONS;ICON"
        "SOURCES;UNITS;INTERFACE_UNITS;FORMS;REQUIRES;LINKS")
    if(P_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vcl_add_package(${name}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT P_FILE)
        set(P_FILE ${name}.bpl)
    endif()
    add_library(${name} SHARED ${P_SOURCES} $<TARGET_OBJECTS:Vcl50::PackageStartup>)
    target_link_libraries(${name} PRIVATE ${name}_unit_table)
    get_filename_component(stem ${P_FILE} NAME_WLE)
    get_filename_component(extension ${P_FILE} LAST_EXT)
    string(TOUPPER ${stem} package_name)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${stem} PREFIX "" SUFFIX "${extension}"
        VCL_PACKAGE_NAME ${package_name})
    vcl_module_links(${name} REQUIRED ${P_REQUIRES})
    target_link_libraries(${name} PRIVATE ${P_LINKS})

    set(units_given OFF)
    if(DEFINED P_UNITS OR "UNITS" IN_LIST P_KEYWORDS_MISSING_VALUES)
        set(units_given ON)
    endif()
    _vcl_units(units ${name} ${stem} ${units_given} "${P_UNITS}" "${P_SOURCES}" "${REQUIRED_UNITS}")
    set(interface ${units})
    if(DEFINED P_INTERFACE_UNITS OR "INTERFACE_UNITS" IN_LIST P_KEYWORDS_MISSING_VALUES)
        set(interface ${P_INTERFACE_UNITS})
        foreach(unit IN LISTS interface)
            if(NOT unit IN_LIST units)
                message(FATAL_ERROR "vcl_add_package(${name}): INTERFACE_UNITS names ${unit}, which is none of its "
                    "units (${units})")
            endif()
        endforeach()
    endif()
    set_property(TARGET ${name} PROPERTY VCL_INTERFACE_UNITS ${interface})
    _vcl_unit_table(${name} package "${units}" "${interface}" "${REQUIRED_UNITS}")

    if(P_RESOURCES)
        foreach(generated FORMS DESCRIPTION ICON OPTIONS)
            if(DEFINED P_${generated})
                message(FATAL_ERROR "vcl_add_package(${name}): ${generated} and RESOURCES: its resources come "
                    "from its manifest or from the build, not from both")
            endif()
        endforeach()
        vcl_resources(${name} ${P_RESOURCES} REQUIRES ${REQUIRED_NAMES})
    else()
        if(DEFINED P_OPTIONS AND NOT P_OPTIONS MATCHES "^[0-9]+$")
            message(FATAL_ERROR "vcl_add_package(${name}): OPTIONS ${P_OPTIONS} is no number from 0 to 4294967295")
        endif()
        _vcl_generated_resources(${name} package "${units}" "${REQUIRED_NAMES}" "${P_FORMS}" "${P_DESCRIPTION}"
            "${P_ICON}" "${P_OPTIONS}" ${P_NEVER_BUILD})
    endif()
    list(LENGTH REQUIRED_NAMES required)
    if(required GREATER 1)
        _vcl_verify(${name})
    endif()
endfunction()

# vcl_add_program(NAME [SOURCES SOURCE...] [UNITS UNIT...] [REQUIRES PACKAGE...]
#                 [LINKS LIBRARY...] [FORMS FILE...] [ICON XPM] [RESOURCES MANIFEST])
# A program with the program start-up code and its unit table, linked at load
# time against the packages of REQUIRES, whose INTERFACE_UNITS its table runs
# after the class library's and before its own. Its units are UNITS, or one
# for each source but the one named after the program, whose WinMain is its
# entry.
function(vcl_add_program name)
    cmake_parse_arguments(PARSE_ARGV 1 P "" "RESOURCES;ICON" "SOURCES;UNITS;FORMS;REQUIRES;LINKS")
    if(P_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vcl_add_program(${name}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
    endif()
    add_executable(${name} ${P_SOURCES} $<TARGET_OBJECTS:Vcl50::ProgramStartup>)
    target_link_libraries(${name} PRIVATE ${name}_unit_table)
    vcl_module_links(${name} REQUIRED ${P_REQUIRES})
    target_link_libraries(${name} PRIVATE ${P_LINKS})
    if(WIN32)
        # A program with windows, not a console program.
        set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
    else()
        # Code for a shared object reaches other modules' variables through the
        # GOT. Position-independent executable code would instead copy them into
        # the program (copy relocations): the shared text would then live in the
        # program rather than in the package that owns it.
        target_compile_options(${name} PRIVATE -fPIC)
    endif()

    set(units_given OFF)
    if(DEFINED P_UNITS OR "UNITS" IN_LIST P_KEYWORDS_MISSING_VALUES)
        set(units_given ON)
    endif()
    set(sources)
    foreach(source IN LISTS P_SOURCES)
        get_filename_component(stem ${source} NAME_WE)
        string(TOLOWER "${stem}" stem)
        string(TOLOWER "${name}" program)
        if(NOT stem STREQUAL program)
            list(APPEND sources ${source})
        endif()
    endforeach()
    _vcl_units(units ${name} "" ${units_given} "${P_UNITS}" "${sources}" "${REQUIRED_UNITS}")
    _vcl_unit_table(${name} program "${units}" "" "${REQUIRED_UNITS}")

    if(P_RESOURCES)
        foreach(generated FORMS ICON)
            if(DEFINED P_${generated})
                message(FATAL_ERROR "vcl_add_program(${name}): ${generated} and RESOURCES: its resources come "
                    "from its manifest or from the build, not from both")
            endif()
        endforeach()
        vcl_resources(${name} ${P_RESOURCES})
    else()
        _vcl_generated_resources(${name} program "${units}" "" "${P_FORMS}" "" "${P_ICON}" "" OFF)
    endif()
    list(LENGTH REQUIRED_NAMES required)
    if(required GREATER 1)
        _vcl_verify(${name})
    endif()
endfunction()
