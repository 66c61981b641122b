# The disc round is written with the test tree's disc-format writers, the posed dancers with its
# glb writer.
target_sources(bench_round_load PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/game_files.cpp
                                        ${PROJECT_SOURCE_DIR}/tests/fixtures/console_files.cpp
                                        ${PROJECT_SOURCE_DIR}/tests/fixtures/glb_writer.cpp)
target_include_directories(bench_round_load PRIVATE ${PROJECT_SOURCE_DIR}/tests)
