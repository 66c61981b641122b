# tinygltf and rapidjson are the references (benchmarks only); the test tree's glb writer makes
# the files.
find_package(TinyGLTF REQUIRED)
target_link_libraries(bench_gltf PRIVATE TinyGLTF::TinyGLTF)
