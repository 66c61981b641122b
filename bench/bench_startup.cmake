# The start-up benchmark starts the program itself.
add_dependencies(bench_startup zobranavelisk)
target_compile_definitions(bench_startup PRIVATE MIVO_SHELL_EXE="$<TARGET_FILE:zobranavelisk>")
