# zlib is the reference, libdeflate the second one for inflate (found through pkg-config); the
# test corpus generators make the data (they need the base runtime).
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(bench_deflate PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)
target_sources(bench_deflate PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/corpus.cpp)
target_include_directories(bench_deflate PRIVATE ${PROJECT_SOURCE_DIR}/tests)
