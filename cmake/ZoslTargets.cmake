# Helpers that give every folder the same shape: one library per folder, its
# sources picked up from the folder, our warnings as errors, includes rooted at
# the project folder ("shadinglang/query/oslquery.h").

# Sanitizer builds may turn this off: instrumented code draws false warnings
# from the optimiser (GCC's -Wrestrict under -fsanitize=thread).
option(ZOSL_WERROR "Treat compiler warnings as errors" ON)
set(ZOSL_WARNINGS -Wall -Wextra)
if(ZOSL_WERROR)
    list(APPEND ZOSL_WARNINGS -Werror)
endif()

# The conformance corpus the tests and benchmarks read; a clone without it
# skips the tests that need it.
set(ZOSL_CORPUS_DIR ${PROJECT_SOURCE_DIR}/../shared/corpus CACHE PATH "Conformance corpus folder")

# zosl_library(<target> [DEPS <targets...>])
# Builds a static library from every .cpp below the current folder. A folder
# with no sources yet gives an interface target so dependents still link.
function(zosl_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(sources)
        add_library(${target} STATIC ${sources})
        target_compile_options(${target} PRIVATE ${ZOSL_WARNINGS})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# zosl_program(<target> SOURCES <files...> DEPS <targets...>)
# A program of build/bin, installed into the prefix's bin folder.
function(zosl_program target)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_compile_options(${target} PRIVATE ${ZOSL_WARNINGS})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS})
    install(TARGETS ${target} RUNTIME DESTINATION bin)
endfunction()

# zosl_test(<target> [SOURCES <files...>] DEPS <targets...>)
# A GoogleTest binary registered with CTest test by test. Without SOURCES it
# takes every .cpp of the current folder.
function(zosl_test target)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${target} PRIVATE ${ZOSL_WARNINGS})
    target_compile_definitions(${target} PRIVATE
        ZOSL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        ZOSL_CORPUS_DIR="${ZOSL_CORPUS_DIR}"
        ZOSL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# zosl_bench(<target> SOURCES <files...> DEPS <targets...>)
function(zosl_bench target)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    target_compile_options(${target} PRIVATE ${ZOSL_WARNINGS})
    target_compile_definitions(${target} PRIVATE
        ZOSL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        ZOSL_CORPUS_DIR="${ZOSL_CORPUS_DIR}"
        ZOSL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

include(GoogleTest)
