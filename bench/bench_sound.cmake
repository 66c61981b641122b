# Songs are built with the test tree's XA encoder and sector writer; xz runs through the test
# oracle helper; zlib is a reference.
find_package(ZLIB REQUIRED)
target_link_libraries(bench_sound PRIVATE ZLIB::ZLIB)
