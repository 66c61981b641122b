# The art archive is packed with the test fixtures' writers; libpng decodes the same pictures
# as the reference.
find_package(PNG REQUIRED)
target_link_libraries(bench_front_art PRIVATE PNG::PNG)
