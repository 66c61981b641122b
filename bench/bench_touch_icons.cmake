# libpng encodes the reference icon set (benchmarks only).
find_package(PNG REQUIRED)
target_link_libraries(bench_touch_icons PRIVATE PNG::PNG)
