include(${CMAKE_CURRENT_SOURCE_DIR}/scene_fixture.cmake)
mivo_bench_scene_fixture(bench_scene)
