# The battle runs on a made-up chart from the test tree's fixture header.
target_include_directories(bench_shell_dispatch PRIVATE ${PROJECT_SOURCE_DIR}/tests)
