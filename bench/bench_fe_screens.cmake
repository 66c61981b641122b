# The synthetic art record is the tests' (header only).
target_include_directories(bench_fe_screens PRIVATE ${PROJECT_SOURCE_DIR}/tests)
