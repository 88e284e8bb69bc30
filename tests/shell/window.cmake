# Tests of the main window: TForm1 driven offscreen, its splitters and sounds.
# Each test makes its own working directory; nothing needs the network.
add_executable(window_tests window_test_main.cpp window_form1_test.cpp window_splitters_test.cpp
                            window_soundplayer_test.cpp)
target_link_libraries(window_tests PRIVATE trop_window trop_browser_testsupport Qt6::Test GTest::gtest)
gtest_discover_tests(window_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
