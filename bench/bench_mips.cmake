# The routine is compiled by the R3000 cross compiler through the test tree's MIPS program
# fixture; qemu-mipsel runs the same program as the reference.
target_compile_definitions(bench_mips PRIVATE MIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                              MIVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
