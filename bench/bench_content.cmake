# The corpus generators make the mods' and the content's files.
target_sources(bench_content PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/corpus.cpp)
target_include_directories(bench_content PRIVATE ${PROJECT_SOURCE_DIR}/tests)
