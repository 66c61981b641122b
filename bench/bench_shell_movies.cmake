# The test movie comes from the test tree's MDEC encoder, STR muxer, XA encoder and sector
# writer; ffmpeg runs through the test oracle helper.
target_sources(bench_shell_movies PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/mdec_encoder.cpp
                                          ${PROJECT_SOURCE_DIR}/tests/fixtures/str_muxer.cpp
                                          ${PROJECT_SOURCE_DIR}/tests/fixtures/xa_encoder.cpp
                                          ${PROJECT_SOURCE_DIR}/tests/fixtures/cd_sectors.cpp
                                          ${PROJECT_SOURCE_DIR}/tests/fixtures/oracle.cpp
                                          ${PROJECT_SOURCE_DIR}/tests/fixtures/temp_dir.cpp)
target_include_directories(bench_shell_movies PRIVATE ${PROJECT_SOURCE_DIR}/tests)
