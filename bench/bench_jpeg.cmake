# libjpeg-turbo is the reference (benchmarks only).
find_package(JPEG REQUIRED)
target_link_libraries(bench_jpeg PRIVATE JPEG::JPEG)
