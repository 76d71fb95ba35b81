# palisade_add_test_folder(<name> <folder> [LIBS ...])
# One GoogleTest executable per test folder: every *_test.cpp directly in it.
function(palisade_add_test_folder name folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  if(PALISADE_LINUX_ONLY_TESTS)
    list(REMOVE_ITEM sources ${PALISADE_LINUX_ONLY_TESTS})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE palisade_test_support ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A Windows binary is listed under Wine when ctest runs (scripts/test.sh sets Wine up first), not
  # at build time.
  if(WIN32)
    set(discovery_mode PRE_TEST)
  else()
    set(discovery_mode POST_BUILD)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE ${discovery_mode}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PALISADE_SOURCE_DIR=${PROJECT_SOURCE_DIR};PALISADE_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

