# zlib is the reference; the test corpus generators make the entries.
find_package(ZLIB REQUIRED)
target_link_libraries(bench_zip PRIVATE ZLIB::ZLIB)
target_sources(bench_zip PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/corpus.cpp)
target_include_directories(bench_zip PRIVATE ${PROJECT_SOURCE_DIR}/tests)
