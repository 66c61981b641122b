# The DFS archive writer of the test fixtures makes the stage overlay of the resolution runs.
# GCC 12 at -O3 warns of overlapping copies inside std::string's own concatenation (its bug
# 105329), which this program's text building uses throughout.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(bench_defs PRIVATE -Wno-restrict)
endif()
