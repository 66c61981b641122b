target_include_directories(bench_stage_sets PRIVATE ${PROJECT_SOURCE_DIR}/tests)
