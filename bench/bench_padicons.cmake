# libpng is the reference (benchmarks only).
find_package(PNG REQUIRED)
target_link_libraries(bench_padicons PRIVATE PNG::PNG)
