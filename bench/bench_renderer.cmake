# The test tree's synthetic scene (its meshes come from the disc mesh writer, run by Python).
target_sources(bench_renderer PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/scene_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_mesh_run.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/oracle.cpp
    ${PROJECT_SOURCE_DIR}/tests/fixtures/temp_dir.cpp)
target_include_directories(bench_renderer PRIVATE ${PROJECT_SOURCE_DIR}/tests)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_mesh_run.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    MIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
