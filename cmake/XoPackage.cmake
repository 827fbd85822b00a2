# One library target per package folder. Sources are collected from the folder
# (not recursively), so adding a file to a package needs no CMake edit.
#
#   xo_package(NAME xo_base DEPS Threads::Threads)
function(xo_package)
  cmake_parse_arguments(P "" "NAME" "DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND _srcs ${P_EXTRA_SOURCES})
  if(_srcs)
    add_library(${P_NAME} STATIC ${_srcs})
    target_include_directories(${P_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${P_NAME} PUBLIC ${P_DEPS})
  else()
    add_library(${P_NAME} INTERFACE)
    target_include_directories(${P_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${P_NAME} INTERFACE ${P_DEPS})
  endif()
endfunction()

# One test executable per test folder: every *.cpp of the folder, linked with
# GoogleTest's main. Tests are discovered when ctest runs, so sanitizer builds
# never run a binary during the build. Suites named *FreshChild hold the child
# halves of fresh-process tests (tests/support/FreshProcess.h): their parents
# run them, so discovery leaves them out.
#
#   xo_test(NAME test_base DEPS xo_base)
#   xo_test(NAME test_singleton SOURCES singleton_main.cpp DEPS xo_base)  # own process
function(xo_test)
  cmake_parse_arguments(T "" "NAME" "DEPS;SOURCES" ${ARGN})
  if(T_SOURCES)
    set(_srcs ${T_SOURCES})
  else()
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT _srcs)
    # A test folder whose sources are still being written.
    message(STATUS "${T_NAME}: no test sources yet, skipped")
    return()
  endif()
  add_executable(${T_NAME} ${_srcs})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-*FreshChild.*"
                       PROPERTIES ENVIRONMENT "XO_TEST_DATA_DIR=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
