# The word pictures are packed with the test fixtures' writers; libpng is the reference.
target_sources(bench_art_font PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/game_files.cpp
    ${PROJECT_SOURCE_DIR}/tests/fixtures/console_files.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/temp_dir.cpp)
target_include_directories(bench_art_font PRIVATE ${PROJECT_SOURCE_DIR}/tests)
find_package(PNG REQUIRED)
target_link_libraries(bench_art_font PRIVATE PNG::PNG)
