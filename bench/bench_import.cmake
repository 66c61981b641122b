# The disc is built with the test tree's fixtures (game files, console files, XA encoder, STR muxer, MDEC
# encoder, CD sectors, genisoimage through the oracle helper); chdman runs through it too.
target_sources(bench_import PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/fixtures/game_files.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/fixtures/console_files.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/fixtures/corpus.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/fixtures/mdec_encoder.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/fixtures/str_muxer.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/fixtures/xa_encoder.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/fixtures/cd_sectors.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/fixtures/oracle.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/fixtures/temp_dir.cpp)
target_include_directories(bench_import PRIVATE ${PROJECT_SOURCE_DIR}/tests)
