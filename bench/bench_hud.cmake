# The engine's own layout keys place the HUD; SDL3 (already linked) fills the reference picture.
target_compile_definitions(bench_hud PRIVATE MIVO_SCRIPTS_DIR="${PROJECT_SOURCE_DIR}/scripts")
