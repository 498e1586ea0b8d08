# orv_add_tests(<label> SOURCES ... LIBS ...)
# One GoogleTest executable per folder; every case is a CTest test labelled
# with the folder's name.
function(orv_add_tests label)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target test_${label})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} orv_test_support GTest::gtest)
  include(GoogleTest)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS ${label}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen\;ORV_TEST_BINARY=$<TARGET_FILE:${target}>")
endfunction()
