# Tests of the browser layer: views and frames, the markup read and the
# markup tool, the scan driver and the automatic login in the real engine.
# Each runs Qt WebEngine offscreen.
add_library(trop_browser_testsupport STATIC browser_support.cpp browser_support.h)
target_link_libraries(trop_browser_testsupport PUBLIC trop_browser trop_storage Qt6::Test GTest::gtest)
target_compile_definitions(trop_browser_testsupport PUBLIC TROP_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data/browser")

foreach(test view markup scandriver autologin)
  trop_gtest(browser_${test}_test browser_${test}_test.cpp)
  target_link_libraries(browser_${test}_test PRIVATE trop_browser_testsupport)
endforeach()
# The lookup's address as the engine sends it; the login page's script and
# form in the real engine.
target_link_libraries(browser_view_test PRIVATE trop_tools_qt)
target_link_libraries(browser_autologin_test PRIVATE trop_account_qt)

add_dependencies(browser_markup_test tropinets-markup)
target_compile_definitions(browser_markup_test PRIVATE TROP_MARKUP_TOOL="$<TARGET_FILE:tropinets-markup>")
