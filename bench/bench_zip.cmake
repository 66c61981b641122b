# zlib is the reference; the test corpus generators make the entries.
find_package(ZLIB REQUIRED)
target_link_libraries(bench_zip PRIVATE ZLIB::ZLIB)
