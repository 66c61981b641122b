# Songs are built with the test tree's XA encoder and sector writer; xz runs through the test
# oracle helper; zlib is a reference.
find_package(ZLIB REQUIRED)
target_sources(bench_sound PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/xa_encoder.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/fixtures/cd_sectors.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/fixtures/oracle.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/fixtures/temp_dir.cpp)
target_include_directories(bench_sound PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_sound PRIVATE ZLIB::ZLIB)
