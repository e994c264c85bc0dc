# Installing, in two components. Program: the executable with the run-time package and both
# packages beside it. The modules keep RUNPATH $ORIGIN and the program loads Dorvbpl2.bpl from its
# own directory, so all four stay together in one directory; bin/ only holds a link to the program
# ($ORIGIN and the program's directory both resolve through /proc/self/exe, that is through the
# link). Development: what building a module of one's own needs (the units' headers, the first
# package's header, the start-up code, vclres and the CMake package Vcl50), for the modules that
# the program component installs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(DORV_INSTALL_MODULEDIR "lib/dorv" CACHE STRING "Directory, under the prefix, of the program and its packages")
# The units' headers have the names of the units (System.hpp, Windows.hpp): a directory of their own.
set(DORV_INSTALL_VCLINCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/vcl50")
set(DORV_INSTALL_DORVBPL1INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/dorvbpl1")
# What only the build of a module uses, and no user runs: the start-up objects and vclres.
set(DORV_INSTALL_SDKLIBDIR "lib/vcl50")
set(DORV_INSTALL_CMAKEDIR "lib/cmake/Vcl50")
foreach(dir DORV_INSTALL_MODULEDIR CMAKE_INSTALL_BINDIR CMAKE_INSTALL_DATADIR CMAKE_INSTALL_INCLUDEDIR)
    if(IS_ABSOLUTE "${${dir}}")
        message(FATAL_ERROR "${dir} must be relative to the prefix, not ${${dir}}")
    endif()
endforeach()

# The package inspector lies beside them too: its checking child loads packages
# through the run-time package, as the program does, and its drawing child
# makes forms with it.
install(TARGETS dorvexe dorvbpl2 bplcheck bplform
    RUNTIME DESTINATION ${DORV_INSTALL_MODULEDIR} COMPONENT Program
    LIBRARY DESTINATION ${DORV_INSTALL_MODULEDIR} COMPONENT Program)
# The two packages that modules of one's own link, and the inspector, which checks their unit tables once they
# are linked: imported by the CMake package.
install(TARGETS vcl50 dorvbpl1 bplinfo EXPORT Vcl50Targets
    RUNTIME DESTINATION ${DORV_INSTALL_MODULEDIR} COMPONENT Program
    LIBRARY DESTINATION ${DORV_INSTALL_MODULEDIR} COMPONENT Program)

# The launchers: relative links, made in the build tree and installed as links.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
foreach(pair "dorvexe:Dorvexe" "bplinfo:bplinfo")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 file)
    file(RELATIVE_PATH launcher_target "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${DORV_INSTALL_MODULEDIR}/${file}")
    file(CREATE_LINK ${launcher_target} ${CMAKE_BINARY_DIR}/install/${name} SYMBOLIC)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/install/${name} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Program)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/host/Dorvexe.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME dorvexe.desktop COMPONENT Program)

add_subdirectory(${CMAKE_SOURCE_DIR}/vcl/platform/qt/xpm2png ${CMAKE_BINARY_DIR}/vcl/platform/qt/xpm2png)
set(icon_png ${CMAKE_BINARY_DIR}/install/dorvexe.png)
add_custom_command(
    OUTPUT ${icon_png}
    COMMAND xpm2png ${CMAKE_SOURCE_DIR}/host/Dorvexe.xpm ${icon_png} 32
    DEPENDS xpm2png ${CMAKE_SOURCE_DIR}/host/Dorvexe.xpm
    COMMENT "Making the program's icon"
    VERBATIM)
add_custom_target(dorvexe_icon ALL DEPENDS ${icon_png})
install(FILES ${icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps COMPONENT Program)

# The manual pages of the two commands.
foreach(page dorvexe bplinfo)
    set(page_gz ${CMAKE_BINARY_DIR}/install/${page}.1.gz)
    add_custom_command(OUTPUT ${page_gz}
        COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/${page}.1 > ${page_gz}
        DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${page}.1
        COMMENT "Compressing the manual page ${page}(1)"
        VERBATIM)
    list(APPEND manual_pages ${page_gz})
endforeach()
add_custom_target(dorv_manual_pages ALL DEPENDS ${manual_pages})
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Program)

# The development part. Headers: the units' (nothing of the internals) and the first package's
# one unit that others import.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/vcl/include/ DESTINATION ${DORV_INSTALL_VCLINCLUDEDIR} COMPONENT Development)
# The macros of the platform that the modules are built for, beside them.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/vcl/platform/${VCL_PLATFORM}/include/ DESTINATION ${DORV_INSTALL_VCLINCLUDEDIR} COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/dorvbpl1/Fbpl1.h DESTINATION ${DORV_INSTALL_DORVBPL1INCLUDEDIR} COMPONENT Development)
install(TARGETS vclres EXPORT Vcl50Targets RUNTIME DESTINATION ${DORV_INSTALL_SDKLIBDIR} COMPONENT Development)
# The start-up objects under names of their own; Vcl50Config.cmake imports them.
install(FILES $<TARGET_OBJECTS:vcl_program_startup> DESTINATION ${DORV_INSTALL_SDKLIBDIR}
    RENAME ProgramStartup.o COMPONENT Development)
install(FILES $<TARGET_OBJECTS:vcl_package_startup> DESTINATION ${DORV_INSTALL_SDKLIBDIR}
    RENAME PackageStartup.o COMPONENT Development)
install(EXPORT Vcl50Targets NAMESPACE Vcl50:: DESTINATION ${DORV_INSTALL_CMAKEDIR} COMPONENT Development)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/Vcl50ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/Vcl50Config.cmake ${CMAKE_SOURCE_DIR}/cmake/VclModules.cmake
    ${CMAKE_BINARY_DIR}/install/Vcl50ConfigVersion.cmake
    DESTINATION ${DORV_INSTALL_CMAKEDIR} COMPONENT Development)
