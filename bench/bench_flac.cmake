# libFLAC is the reference (benchmarks only).
find_package(PkgConfig REQUIRED)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
target_link_libraries(bench_flac PRIVATE PkgConfig::FLAC)
