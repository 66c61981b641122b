# The start-up benchmark starts the program itself, and beside it the bare platform's start.
add_executable(startup_bare ${CMAKE_CURRENT_SOURCE_DIR}/startup_bare.cpp)
target_compile_options(startup_bare PRIVATE ${MIVO_WARNINGS})
target_link_libraries(startup_bare PRIVATE SDL3::SDL3)
add_dependencies(bench_startup zobranavelisk startup_bare)
target_compile_definitions(bench_startup PRIVATE MIVO_SHELL_EXE="$<TARGET_FILE:zobranavelisk>"
                                                 MIVO_BARE_EXE="$<TARGET_FILE:startup_bare>")
