# Dependencies.cmake -- SDL3 and Lua 5.4, the two libraries the program itself depends on.
# tools/setup installs both (SDL3 into a cache prefix that tools/configure passes on).

find_package(SDL3 3.2 CONFIG QUIET)
if(NOT SDL3_FOUND)
    message(FATAL_ERROR
        "SDL3 3.2 was not found. Run tools/setup, which builds it from Debian's source package, "
        "and pass its prefix with -DCMAKE_PREFIX_PATH (tools/configure does both).")
endif()
message(STATUS "SDL3 ${SDL3_VERSION} from ${SDL3_DIR}")

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(LUA QUIET IMPORTED_TARGET lua5.4)
endif()
if(NOT LUA_FOUND)
    message(FATAL_ERROR "Lua 5.4 was not found through pkg-config (module lua5.4). Run tools/setup.")
endif()
message(STATUS "Lua ${LUA_VERSION}")

if(MIVO_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
    find_program(MIVO_TEST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
    if(NOT MIVO_TEST_PYTHON)
        find_program(MIVO_TEST_PYTHON NAMES python3)
    endif()
endif()
