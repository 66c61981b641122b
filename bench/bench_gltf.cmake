# tinygltf and rapidjson are the references (benchmarks only); the test tree's glb writer makes
# the files.
find_package(TinyGLTF REQUIRED)
target_link_libraries(bench_gltf PRIVATE TinyGLTF::TinyGLTF)
target_sources(bench_gltf PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/glb_writer.cpp)
target_include_directories(bench_gltf PRIVATE ${PROJECT_SOURCE_DIR}/tests)
