# The test corpus generators make the entries.
target_sources(bench_pack PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/corpus.cpp)
target_include_directories(bench_pack PRIVATE ${PROJECT_SOURCE_DIR}/tests)
