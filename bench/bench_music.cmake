# Songs are built with the test tree's XA encoder and sector writer; libFLAC is the reference
# for FLAC files and SDL's mixing for the mixer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
target_link_libraries(bench_music PRIVATE PkgConfig::FLAC SDL3::SDL3)
