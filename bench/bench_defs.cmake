# The DFS archive writer of the test fixtures makes the stage overlay of the resolution runs.
target_sources(bench_defs PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/game_files.cpp)
target_include_directories(bench_defs PRIVATE ${PROJECT_SOURCE_DIR}/tests)
