# zlib (the mod tools' file reading and hashing against crc32 over the same files) and libpng
# (the own stage's pictures) are the references; the test tree's glb writer makes the stage.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
target_link_libraries(bench_mod_tools PRIVATE ZLIB::ZLIB PNG::PNG)
# GCC 12 at -O3 warns of overlapping copies inside std::string's own concatenation (its bug
# 105329), which this program's fixture building uses throughout.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(bench_mod_tools PRIVATE -Wno-restrict)
endif()
