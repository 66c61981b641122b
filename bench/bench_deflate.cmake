# zlib is the reference, libdeflate the second one for inflate (found through pkg-config); the
# test corpus generators make the data (they need the base runtime).
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(bench_deflate PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)
