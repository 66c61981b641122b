# The plain reference transcription of the console arithmetic is the baseline.
target_sources(bench_model PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/gte_reference.cpp)
target_include_directories(bench_model PRIVATE ${PROJECT_SOURCE_DIR}/tests)
