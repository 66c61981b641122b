# zlib is the reference; the test corpus generators make the data (they need the base runtime).
find_package(ZLIB REQUIRED)
target_link_libraries(bench_deflate PRIVATE ZLIB::ZLIB)
target_sources(bench_deflate PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/corpus.cpp)
target_include_directories(bench_deflate PRIVATE ${PROJECT_SOURCE_DIR}/tests)
