# The shipped page files, texts and layout keys are the benchmark's data.
target_compile_definitions(bench_option_pages PRIVATE MIVO_SCRIPTS_DIR="${PROJECT_SOURCE_DIR}/scripts")
