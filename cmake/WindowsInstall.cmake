# Installing the Windows build: the program, its packages and the C++ run
# time's DLLs in one folder.
install(TARGETS dorvexe vcl50 dorvbpl1 dorvbpl2 RUNTIME DESTINATION . COMPONENT Program)
install(FILES ${DORV_RUNTIME_DLLS} DESTINATION . COMPONENT Program)
