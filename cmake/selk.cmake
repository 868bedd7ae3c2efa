# Project-wide compiler settings and the helpers every folder uses.
#
# A folder's library is every .cc file in it (and its sub-folders), less the tests (*_test.cc),
# the programs (*_main.cc), the test support (its testing/ folder) and the files of the other
# platform (*_win.cc on POSIX, *_posix.cc on Windows, *_wasm.cc on both; likewise their tests
# *_win_test.cc and *_posix_test.cc). Adding a file to a folder therefore needs no edit of any
# CMakeLists.txt. A sub-folder with a CMakeLists.txt of its own is a library of its own and is left
# out of its parent's. The .cc files of testing/ make the library `selk_<name>_testing`, which only
# tests link.

# The WebAssembly build (the engine in the page, emscripten) lists its few sources itself; its
# backends (*_wasm.cc) are dropped everywhere else.
if(WIN32)
  set(SELK_PLATFORM_DROP "_(posix|wasm)(_test)?\\.cc$")
else()
  set(SELK_PLATFORM_DROP "_(win|wasm)(_test)?\\.cc$")
endif()

add_library(selk_options INTERFACE)
target_compile_options(selk_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(SELK_WERROR)
  target_compile_options(selk_options INTERFACE -Werror)
endif()
if(SELK_THREAD_SAFETY)
  # base/thread_annotations.h: the locks each piece of data and each function needs.
  target_compile_options(selk_options INTERFACE -Wthread-safety)
endif()
if(SELK_SANITIZE)
  target_compile_options(selk_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                                -fno-omit-frame-pointer)
  target_link_options(selk_options INTERFACE -fsanitize=address,undefined)
endif()
if(SELK_FUZZ)
  # Every library, not only the fuzz targets, carries libFuzzer's coverage counters and the
  # sanitizers: without them the fuzzer is blind to the parsers it is meant to explore and an
  # overflow inside a library goes unnoticed. The fuzz targets add the libFuzzer runtime when linked.
  target_compile_options(selk_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(selk_options INTERFACE -fsanitize=address,undefined)
endif()
if(WIN32)
  # Windows 10 APIs; Unicode Win32 entry points only.
  target_compile_definitions(selk_options INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                                                    WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_options(selk_options INTERFACE -static -static-libgcc -static-libstdc++)
  # GCC's interprocedural register allocation trusts the clobbers of the copy of an inline function
  # it compiled, but the PE linker keeps any one COMDAT copy of it; a caller then keeps a value in
  # a register that the kept copy overwrites (seen as a null Value reference in the codec's integer
  # readers). Without it every call assumes the ABI's clobbers.
  target_compile_options(selk_options INTERFACE -fno-ipa-ra)
endif()

# selk_own_files(<out-var> <dir> <pattern>): the files below <dir> matching <pattern> (relative
# paths), less those inside a sub-folder that has its own CMakeLists.txt.
function(selk_own_files out dir pattern)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/${pattern})
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*/CMakeLists.txt)
  set(kept)
  foreach(f IN LISTS all)
    set(inner FALSE)
    foreach(l IN LISTS lists)
      get_filename_component(sub ${l} DIRECTORY)
      string(LENGTH "${sub}/" n)
      string(SUBSTRING "${f}" 0 ${n} head)
      if(head STREQUAL "${sub}/")
        set(inner TRUE)
      endif()
    endforeach()
    if(NOT inner)
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# selk_sources(<out-var> <dir>): the library sources of <dir> for this platform.
function(selk_sources out dir)
  selk_own_files(all ${dir} "*.cc")
  set(kept)
  foreach(f IN LISTS all)
    if(f MATCHES "_test\\.cc$" OR f MATCHES "_main\\.cc$" OR f MATCHES "${SELK_PLATFORM_DROP}"
       OR f MATCHES "(^|/)testdata/" OR f MATCHES "(^|/)testing/")
      continue()
    endif()
    list(APPEND kept ${dir}/${f})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# selk_platform_files(<out-var> <dir> <pattern>): selk_own_files of this platform, as full paths.
function(selk_platform_files out dir pattern)
  selk_own_files(all ${dir} ${pattern})
  set(kept)
  foreach(f IN LISTS all)
    if(NOT f MATCHES "${SELK_PLATFORM_DROP}")
      list(APPEND kept ${dir}/${f})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# selk_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Builds the folder's library `selk_<name>` and, with tests on, one test program `<name>_test`
# from all of the folder's *_test.cc files, and `selk_<name>_testing` from the .cc files of its
# testing/ folder (test support that other folders' tests may link through TEST_DEPS).
function(selk_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  selk_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(selk_${name} STATIC ${srcs})
  target_include_directories(selk_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(selk_${name} PUBLIC selk_options ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY SELK_LIBRARIES selk_${name})
  if(SELK_TESTS)
    set(support_lib)
    selk_platform_files(support ${CMAKE_CURRENT_SOURCE_DIR} "testing/*.cc")
    if(support)
      add_library(selk_${name}_testing STATIC ${support})
      target_link_libraries(selk_${name}_testing PUBLIC selk_${name} ${ARG_TEST_DEPS})
      set(support_lib selk_${name}_testing)
    endif()
    selk_platform_files(tests ${CMAKE_CURRENT_SOURCE_DIR} "*_test.cc")
    if(tests)
      selk_add_test(${name}_test SOURCES ${tests} DEPS selk_${name} ${support_lib} ${ARG_TEST_DEPS})
    endif()
  endif()
endfunction()

# selk_program(<name> SOURCES <files>... DEPS <targets>...): a command-line program.
function(selk_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE selk_options ${ARG_DEPS})
endfunction()

# selk_glob_programs(<suffix> <extra libs>...): one program per `*<suffix>.cc` file below the current
# folder, linked with every project library. Benchmarks and fuzz targets are added this way.
function(selk_glob_programs suffix)
  get_property(libs GLOBAL PROPERTY SELK_LIBRARIES)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*${suffix}.cc)
  foreach(f IN LISTS files)
    get_filename_component(name ${f} NAME_WE)
    add_executable(${name} ${f})
    target_link_libraries(${name} PRIVATE selk_options ${libs} ${ARGN})
    target_compile_definitions(${name} PRIVATE SELK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
