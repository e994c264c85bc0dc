# Installing the program: the executable with the run-time package and both packages beside it.
# The modules keep RUNPATH $ORIGIN and the program loads Dorvbpl2.bpl from its own directory, so
# all four stay together in one directory; bin/ only holds a link to the program ($ORIGIN and the
# program's directory both resolve through /proc/self/exe, that is through the link).
include(GNUInstallDirs)
set(DORV_INSTALL_MODULEDIR "lib/dorv" CACHE STRING "Directory, under the prefix, of the program and its packages")
foreach(dir DORV_INSTALL_MODULEDIR CMAKE_INSTALL_BINDIR CMAKE_INSTALL_DATADIR)
    if(IS_ABSOLUTE "${${dir}}")
        message(FATAL_ERROR "${dir} must be relative to the prefix, not ${${dir}}")
    endif()
endforeach()

# The package inspector lies beside them too: its checking child loads packages
# through the run-time package, as the program does.
install(TARGETS dorvexe vcl50 dorvbpl1 dorvbpl2 bplinfo bplcheck
    RUNTIME DESTINATION ${DORV_INSTALL_MODULEDIR}
    LIBRARY DESTINATION ${DORV_INSTALL_MODULEDIR})

# The launchers: relative links, made in the build tree and installed as links.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
foreach(pair "dorvexe:Dorvexe" "bplinfo:bplinfo")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 file)
    file(RELATIVE_PATH launcher_target "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${DORV_INSTALL_MODULEDIR}/${file}")
    file(CREATE_LINK ${launcher_target} ${CMAKE_BINARY_DIR}/install/${name} SYMBOLIC)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/install/${name} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/host/Dorvexe.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME dorvexe.desktop)

add_subdirectory(${CMAKE_SOURCE_DIR}/vcl/platform/qt/xpm2png ${CMAKE_BINARY_DIR}/vcl/platform/qt/xpm2png)
set(icon_png ${CMAKE_BINARY_DIR}/install/dorvexe.png)
add_custom_command(
    OUTPUT ${icon_png}
    COMMAND xpm2png ${CMAKE_SOURCE_DIR}/host/Dorvexe.xpm ${icon_png} 32
    DEPENDS xpm2png ${CMAKE_SOURCE_DIR}/host/Dorvexe.xpm
    COMMENT "Making the program's icon"
    VERBATIM)
add_custom_target(dorvexe_icon ALL DEPENDS ${icon_png})
install(FILES ${icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
