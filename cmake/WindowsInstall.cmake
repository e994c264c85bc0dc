# Installing the Windows build: the program, its packages and the C++ run
# time's DLLs in one folder.
install(TARGETS dorvexe vcl50 dorvbpl1 dorvbpl2 RUNTIME DESTINATION . COMPONENT Program)
install(FILES ${DORV_RUNTIME_DLLS} DESTINATION . COMPONENT Program)

# The Windows installer (make msi): the same files, stripped of their symbols
# and debugging information, in an .msi that wixl makes from
# packaging/windows/Dorv.wxs.in.
find_program(DORV_WIXL wixl)
if(DORV_WIXL)
    # wixl takes the files by names relative to where it runs.
    set(work ${CMAKE_BINARY_DIR}/msi)
    set(stage ${work}/files)
    set(DORV_MSI ${CMAKE_BINARY_DIR}/Dorvexe-${PROJECT_VERSION}-x64.msi)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/Dorv.wxs.in ${work}/Dorv.wxs @ONLY)
    set(strips)
    foreach(target dorvexe vcl50 dorvbpl1 dorvbpl2)
        list(APPEND strips COMMAND ${CMAKE_STRIP} -o ${stage}/$<TARGET_FILE_NAME:${target}> $<TARGET_FILE:${target}>)
    endforeach()
    foreach(dll IN LISTS DORV_RUNTIME_DLLS)
        get_filename_component(name ${dll} NAME)
        list(APPEND strips COMMAND ${CMAKE_STRIP} -o ${stage}/${name} ${dll})
    endforeach()
    add_custom_command(OUTPUT ${DORV_MSI}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
        ${strips}
        COMMAND ${DORV_WIXL} -a x64 -o ${DORV_MSI} Dorv.wxs
        DEPENDS dorvexe vcl50 dorvbpl1 dorvbpl2 ${DORV_RUNTIME_DLLS} ${work}/Dorv.wxs
        WORKING_DIRECTORY ${work}
        COMMENT "Making the Windows installer ${DORV_MSI}"
        VERBATIM)
    add_custom_target(msi DEPENDS ${DORV_MSI})
endif()
