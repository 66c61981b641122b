# Movies are built with the test tree's MDEC encoder, STR muxer, XA encoder and sector writer;
# ffmpeg runs through the test oracle helper; zlib is a reference.
find_package(ZLIB REQUIRED)
target_sources(bench_movie PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/mdec_encoder.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/fixtures/str_muxer.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/fixtures/xa_encoder.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/fixtures/cd_sectors.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/fixtures/oracle.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/fixtures/temp_dir.cpp)
target_include_directories(bench_movie PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_movie PRIVATE ZLIB::ZLIB)
