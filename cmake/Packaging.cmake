# Debian packages with CPack, one for each install component: dorv, the program with its
# packages and bplinfo, and dorv-dev, the development part. tools/package.sh makes both.
# Installed under /usr; the libraries they need are found from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Dorv developers <dorv@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Program Development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME dorv)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION x11)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "host program and packages sharing code and data at run time
Dorvexe is a small desktop program that shows how a host program and two
separately built package libraries share code, data and callbacks while they
run, over a small class library of its own, the run-time package Vcl50.bpl.
bplinfo shows what a package is, needs and exports, and whether it will
unload.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME dorv-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION devel)
# Building a module: the compiler, CMake and a build tool; the modules it builds load the
# run-time package and the first package of this very version.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "dorv (= ${PROJECT_VERSION}), g++ (>= 4:12), cmake (>= 3.25), make | ninja-build")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "development files for packages of Dorv's class library
The headers of the units of the class library and of the first package, the
start-up code linked into every module, the resource compiler vclres and the
CMake package Vcl50 (find_package(Vcl50), vcl_add_package, vcl_add_program),
for building packages that Dorvexe loads.")

# CPack indents the lines of the descriptions itself.

# What Debian asks of every package: its copyright file and changelog in its own directory of
# /usr/share/doc. Installed only with the components named (cmake --install --component, CPack).
set(changelog ${CMAKE_BINARY_DIR}/install/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${changelog}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
add_custom_target(dorv_changelog ALL DEPENDS ${changelog})
foreach(pair "Program:dorv" "Development:dorv-dev")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The second package uses no symbol of libc: nothing to link, and lintian's guess is wrong.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME dorv COMPONENT Program EXCLUDE_FROM_ALL)

include(CPack)
