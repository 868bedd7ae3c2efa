# GoogleTest for both targets. Natively Debian's packaged libraries serve; for the Windows build
# the sources Debian ships are compiled with the cross compiler.
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(SELK_GTEST_LIBS GTest::gmock GTest::gtest_main)
  if(NOT TARGET GTest::gtest_main)
    set(SELK_GTEST_LIBS gmock gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
  set(SELK_GTEST_LIBS GTest::gmock GTest::gtest_main)
  include(GoogleTest)
endif()

# selk_add_test(<name> SOURCES <files>... DEPS <targets>...)
#
# Natively every test case becomes its own ctest entry. Under Wine each process start costs far more
# than a test case, so there the whole program is one ctest entry.
function(selk_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE selk_options ${ARG_DEPS} ${SELK_GTEST_LIBS} Threads::Threads)
  target_compile_definitions(${name} PRIVATE SELK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
