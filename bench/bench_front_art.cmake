# The art archive is packed with the test fixtures' writers; libpng decodes the same pictures
# as the reference.
target_sources(bench_front_art PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/game_files.cpp
    ${PROJECT_SOURCE_DIR}/tests/fixtures/console_files.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/temp_dir.cpp)
target_include_directories(bench_front_art PRIVATE ${PROJECT_SOURCE_DIR}/tests)
find_package(PNG REQUIRED)
target_link_libraries(bench_front_art PRIVATE PNG::PNG)
