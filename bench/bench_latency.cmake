# The demo round comes from the engine's scripts folder.
target_compile_definitions(bench_latency PRIVATE MIVO_SCRIPTS_DIR="${PROJECT_SOURCE_DIR}/scripts")
