# molvaran-data close-day: the shift report on hand-made shops, the close of
# the sample shop driven through the command line, its HTML page, and kills
# at random instants. Included from tests/tools/CMakeLists.txt.
if(NOT TARGET molvaran-data)
  return()
endif()

add_executable(close_day_report_test ${CMAKE_CURRENT_LIST_DIR}/close_day_report_test.cpp)
target_link_libraries(close_day_report_test PRIVATE molvaran_data_lib test_support GTest::gtest_main)
gtest_discover_tests(close_day_report_test TEST_PREFIX "tools.close_day.")

add_executable(close_day_crash_test ${CMAKE_CURRENT_LIST_DIR}/close_day_crash_test.cpp)
target_link_libraries(close_day_crash_test PRIVATE molvaran_options GTest::gtest_main)
target_compile_definitions(close_day_crash_test PRIVATE
  MOLVARAN_DATA="$<TARGET_FILE:molvaran-data>"
  EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
add_dependencies(close_day_crash_test molvaran-data)
gtest_discover_tests(close_day_crash_test TEST_PREFIX "tools.close_day."
                     PROPERTIES TIMEOUT 300)

# The molvaran-script of this tree, when it is built, holds the directory
# in the test of a close refused while the program runs.
set(close_day_script "")
if(TARGET molvaran-script)
  set(close_day_script $<TARGET_FILE:molvaran-script>)
endif()
add_test(NAME tools.close_day.command
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/close_day.sh
                 $<TARGET_FILE:molvaran-data> ${PROJECT_SOURCE_DIR}/examples "${close_day_script}")
set_tests_properties(tools.close_day.command PROPERTIES TIMEOUT 180 ENVIRONMENT QT_QPA_PLATFORM=offscreen)

foreach(check page render)
  add_test(NAME tools.close_day.html_${check}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/close_day_html.sh ${check}
                   $<TARGET_FILE:molvaran-data> ${PROJECT_SOURCE_DIR}/examples)
  # 77: no python3, or no Chromium that starts here.
  set_tests_properties(tools.close_day.html_${check} PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endforeach()

# check, export and close-day with --server, against a scratch PostgreSQL
# server that the test starts itself (tests/support/pg_server.h); the close
# killed between its archive and its commit, during its commit and at random
# instants. Skips where no server can be had.
if(TARGET pg_scratch)
  add_executable(server_data_test ${CMAKE_CURRENT_LIST_DIR}/server_data_test.cpp)
  target_link_libraries(server_data_test PRIVATE pg_scratch server PostgreSQL::PostgreSQL
                        GTest::gtest_main molvaran_options)
  target_compile_definitions(server_data_test PRIVATE
    MOLVARAN_DATA="$<TARGET_FILE:molvaran-data>" SAMPLE_SHOP="${CMAKE_BINARY_DIR}/shop")
  add_dependencies(server_data_test molvaran-data sample-shop)
  # One program, one server: one CTest test.
  add_test(NAME tools.server_data COMMAND server_data_test)
  set_tests_properties(tools.server_data PROPERTIES TIMEOUT 300
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
