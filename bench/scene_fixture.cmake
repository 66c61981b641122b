# The test tree's synthetic scene for a benchmark (its meshes come from the disc mesh writer, run
# by Python): mivo_bench_scene_fixture(<benchmark>) adds its sources.
include_guard(GLOBAL)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_mesh_run.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    MIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
function(mivo_bench_scene_fixture target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/scene_fixture.cpp
        ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_mesh_run.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/oracle.cpp
        ${PROJECT_SOURCE_DIR}/tests/fixtures/temp_dir.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endfunction()
