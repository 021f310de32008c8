# Flags and helpers every Kelvaro target shares.

# Windows 10 API level, Unicode Win32 entry points.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000
                        UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
add_compile_options(-Wall -Wextra -Wno-unknown-pragmas -Wno-cast-function-type)

# Everything links the compiler runtime statically: the provider and the bridge are loaded from
# the system folder with a System32-only search path and may import nothing but system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# nlohmann-json comes from the Debian package. /usr/include itself must never reach the cross
# compiler (it breaks mingw's C headers), so a private folder holds a link to its one subfolder.
set(KELVARO_JSON_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
if(NOT EXISTS ${KELVARO_JSON_INCLUDE}/nlohmann/json.hpp)
  if(NOT EXISTS /usr/include/nlohmann/json.hpp)
    message(FATAL_ERROR "nlohmann-json is missing: install nlohmann-json3-dev")
  endif()
  file(MAKE_DIRECTORY ${KELVARO_JSON_INCLUDE})
  file(CREATE_LINK /usr/include/nlohmann ${KELVARO_JSON_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(kelvaro_json INTERFACE)
target_include_directories(kelvaro_json SYSTEM INTERFACE ${KELVARO_JSON_INCLUDE})
target_compile_definitions(kelvaro_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)

# kelvaro_library(name SOURCES ... LIBS ...): a static core library with the native/ include root.
function(kelvaro_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/native)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# kelvaro_split_debug_info(target): the target's binary keeps its code, symbols and a link to
# <file>.debug beside it, which holds the debug information. The linker places the debug sections
# inside the image, so a binary that carries them has the loader read megabytes it never uses: the
# provider loads the bridge for every signature.
function(kelvaro_split_debug_info target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

# What is installed: the binaries that ship in both widths. The 32-bit width builds and checks
# these (tests/static) and none of the test programs or test modules, which only the 64-bit width
# runs.
set(KELVARO_SHIPPED_TARGETS Kelvaro kelvaro_ui veltra_sign_bridge veltra_ksp)
