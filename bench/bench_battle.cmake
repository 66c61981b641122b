# The rules' round driver and content fixture are the tests' (header only).
target_include_directories(bench_battle PRIVATE ${PROJECT_SOURCE_DIR}/tests)
