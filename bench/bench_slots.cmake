# zlib's crc32 is the reference hash of the change test.
find_package(ZLIB REQUIRED)
target_link_libraries(bench_slots PRIVATE ZLIB::ZLIB)
