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
