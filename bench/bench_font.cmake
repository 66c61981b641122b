# FreeType is the reference (benchmarks only).
find_package(Freetype REQUIRED)
target_link_libraries(bench_font PRIVATE Freetype::Freetype)
