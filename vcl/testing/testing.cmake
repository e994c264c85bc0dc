# The helpers that drive windows in tests (UiScript), on Qt's event loop.
# Cp1251.cpp comes along for the messages: the package's copy is not exported.
target_sources(vcltesting PRIVATE ${CMAKE_CURRENT_LIST_DIR}/UiScript.cpp ${CMAKE_CURRENT_LIST_DIR}/../Cp1251.cpp)
target_link_libraries(vcltesting PRIVATE Qt6::Core)

# Tests that run inside a real program, preloaded into it.
target_sources(vcltesting PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ProgramDriver.cpp)
