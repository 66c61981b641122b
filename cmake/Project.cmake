# Project.cmake -- compiler flags and the helpers that declare libraries, tests and tools.

set(MIVO_WARNINGS -Wall -Wextra -Wshadow -Wno-missing-field-initializers)
if(MIVO_WERROR)
    list(APPEND MIVO_WARNINGS -Werror)
endif()
# Test code builds strings and byte vectors freely, where GCC 12's optimiser, inlining the
# standard library, reports overlaps and bounds that cannot happen (its -O3 misfires on
# std::string and vector::insert); optimised test builds leave those diagnostics to the
# sanitizer builds, which check the same code at run time.
set(MIVO_TEST_WARNINGS ${MIVO_WARNINGS}
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict -Wno-array-bounds -Wno-format-truncation -Wno-stringop-overflow -Wno-stringop-overread>)

if(MIVO_FUZZ)
    # Coverage for libFuzzer in every library; the fuzz programs add the fuzzer's main.
    set(MIVO_SANITIZE "address,undefined")
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(MIVO_SANITIZE)
    set(MIVO_SANITIZE_FLAGS -fsanitize=${MIVO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    # GCC's "undefined" leaves out a float converted to an integer it does not fit; named here.
    if(MIVO_SANITIZE MATCHES "undefined")
        list(APPEND MIVO_SANITIZE_FLAGS -fsanitize=float-cast-overflow)
    endif()
    add_compile_options(${MIVO_SANITIZE_FLAGS} -g)
    add_link_options(${MIVO_SANITIZE_FLAGS})
endif()

if(MIVO_SANITIZE MATCHES "address")
    # Under the leak checker the program and every test program keep libraries loaded until exit
    # (see the file): compiled once, its object goes whole into each of them.
    add_library(mivo_keep_loaded OBJECT ${PROJECT_SOURCE_DIR}/src/shell/exe/keep_loaded.cpp)
    target_compile_options(mivo_keep_loaded PRIVATE ${MIVO_WARNINGS})
endif()

find_package(Threads REQUIRED)

# mivo_add_library(<folder> [DEPS <libs>...]): the static library mivo_<folder> of every
# source in src/<folder>. Sources are found by glob so that adding a module needs no edit here.
function(mivo_add_library folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    add_library(mivo_${folder} STATIC ${sources})
    target_include_directories(mivo_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(mivo_${folder} PRIVATE ${MIVO_WARNINGS})
    target_link_libraries(mivo_${folder} PUBLIC ${ARG_DEPS})
endfunction()

# mivo_add_test(<name> SOURCES <files>... [LIBS <libs>...] [CONCURRENCY]):
# one GoogleTest program whose tests are registered with CTest one by one. CONCURRENCY marks
# a program whose tests also run under ThreadSanitizer (label "concurrency").
function(mivo_add_test name)
    cmake_parse_arguments(ARG "CONCURRENCY" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${MIVO_TEST_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    if(MIVO_SANITIZE MATCHES "address")
        # As in the program: libraries the window system opens stay loaded until exit, so what
        # they hold is not reported as leaked from an unmapped library no suppression can name.
        target_link_libraries(${name} PRIVATE mivo_keep_loaded)
    endif()
    set(label "")
    if(ARG_CONCURRENCY)
        # tools/test builds these programs alone in its ThreadSanitizer build.
        set(label concurrency)
        if(NOT TARGET concurrency_tests)
            add_custom_target(concurrency_tests)
        endif()
        add_dependencies(concurrency_tests ${name})
    endif()
    # Listing the tests starts the whole sanitizer-built program, which on a busy machine takes
    # longer than the module's 5 s; the limit is only there to stop a program that hangs.
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 300
        PROPERTIES LABELS "${label}" ENVIRONMENT "SDL_AUDIO_DRIVER=dummy")
endfunction()

# mivo_add_folder_tests(<folder> LIBS <libs>... [CONCURRENCY [<files>...]]): the test program
# test_<folder> of every *_test.cpp in the current folder. CONCURRENCY names the files whose
# tests start threads or drive code that does (every file when none is named). A
# ThreadSanitizer build compiles only those: there test_<folder> is made of them alone, and a
# folder without CONCURRENCY has no program, so that build costs what the threads need.
function(mivo_add_folder_tests folder)
    cmake_parse_arguments(ARG "" "" "LIBS;CONCURRENCY" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    set(flag "")
    if("CONCURRENCY" IN_LIST ARG_KEYWORDS_MISSING_VALUES OR ARG_CONCURRENCY)
        set(flag CONCURRENCY)
    endif()
    if(MIVO_SANITIZE MATCHES "thread")
        if(NOT flag)
            return()
        endif()
        if(ARG_CONCURRENCY)
            list(TRANSFORM ARG_CONCURRENCY PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
        endif()
    endif()
    mivo_add_test(test_${folder} SOURCES ${sources} LIBS ${ARG_LIBS} ${flag})
endfunction()
