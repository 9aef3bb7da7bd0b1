# One GoogleTest suite: an executable that sees tests/common and the repository root,
# linked to the layer it tests, its cases registered with CTest.
#   morvalen_test_suite(<target>
#     SOURCES <files...> LIBS <libraries...>
#     [LABEL <label>] [TIMEOUT <seconds>] [ENVIRONMENT <var=value>]
#     [NO_MAIN])    # the suite brings its own main()
include(GoogleTest)

function(morvalen_test_suite target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_MAIN" "LABEL;TIMEOUT;ENVIRONMENT"
                        "SOURCES;LIBS")
  add_executable(${target} ${arg_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
  if(arg_NO_MAIN)
    target_link_libraries(${target} PRIVATE ${arg_LIBS} GTest::gtest)
  else()
    target_link_libraries(${target} PRIVATE ${arg_LIBS} GTest::gtest_main)
  endif()
  set(properties)
  if(arg_LABEL)
    list(APPEND properties LABELS ${arg_LABEL})
  endif()
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  if(arg_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT ${arg_ENVIRONMENT})
  endif()
  if(properties)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
