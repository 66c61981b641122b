# The word pictures are packed with the test fixtures' writers; libpng is the reference.
find_package(PNG REQUIRED)
target_link_libraries(bench_art_font PRIVATE PNG::PNG)
