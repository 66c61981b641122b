# The routine is compiled by the R3000 cross compiler through the test tree's MIPS program
# fixture; qemu-mipsel runs the same program as the reference.
target_sources(bench_mips PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/mips_program.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/fixtures/game_files.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/fixtures/oracle.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/fixtures/temp_dir.cpp)
target_include_directories(bench_mips PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_mips PRIVATE MIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                              MIVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
