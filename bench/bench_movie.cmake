# Movies are built with the test tree's MDEC encoder, STR muxer, XA encoder and sector writer;
# ffmpeg runs through the test oracle helper; zlib is a reference.
find_package(ZLIB REQUIRED)
target_link_libraries(bench_movie PRIVATE ZLIB::ZLIB)
