# Every package here is installed by scripts/bootstrap.
find_package(Threads REQUIRED)
find_package(OpenImageIO CONFIG REQUIRED)
# The packaged OpenImageIO config names include folders of optional
# dependencies (OpenCV) that need not be installed; CMake refuses a target
# whose include folders are missing, so keep only the ones that exist.
foreach(prop INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES)
    get_target_property(dirs OpenImageIO::OpenImageIO ${prop})
    if(dirs)
        set(kept "")
        foreach(dir ${dirs})
            if(EXISTS "${dir}")
                list(APPEND kept "${dir}")
            endif()
        endforeach()
        set_target_properties(OpenImageIO::OpenImageIO PROPERTIES ${prop} "${kept}")
    endif()
endforeach()
find_package(Imath CONFIG REQUIRED)
find_package(fmt CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
# Debian builds cpp-httplib as a library; its compile flags (TLS, compression)
# must match, so they come from its pkg-config file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(cpp_httplib REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(TBB CONFIG REQUIRED)
find_package(embree 3 CONFIG REQUIRED)
find_package(Lua 5.4 EXACT REQUIRED)
find_package(GTest CONFIG REQUIRED)
if(ZOSL_BUILD_BENCH)
    find_package(benchmark CONFIG REQUIRED)
endif()

# LLVM: clang's preprocessor for OSL source (the compiler links its static
# libraries) and the runtime's native code generator.
find_package(LLVM 14 CONFIG REQUIRED PATHS /usr/lib/llvm-14/lib/cmake/llvm NO_DEFAULT_PATH)

add_library(zosl::lua INTERFACE IMPORTED)
target_include_directories(zosl::lua SYSTEM INTERFACE ${LUA_INCLUDE_DIR})
target_link_libraries(zosl::lua INTERFACE ${LUA_LIBRARIES})
