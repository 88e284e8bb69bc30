# Tests of the browser layer: views and frames, the markup dialect and the
# markup tool, and the scan driver. Each runs Qt WebEngine offscreen.
add_library(trop_browser_testsupport STATIC browser_support.cpp browser_support.h)
target_link_libraries(trop_browser_testsupport PUBLIC trop_browser Qt6::Test GTest::gtest)
target_compile_definitions(trop_browser_testsupport PUBLIC TROP_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data/browser")

foreach(test view markup scandriver)
  trop_gtest(browser_${test}_test browser_${test}_test.cpp)
  target_link_libraries(browser_${test}_test PRIVATE trop_browser_testsupport)
endforeach()

add_dependencies(browser_markup_test tropinets-markup)
target_compile_definitions(browser_markup_test PRIVATE TROP_MARKUP_TOOL="$<TARGET_FILE:tropinets-markup>")
