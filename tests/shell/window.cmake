# Tests of the main window: TForm1 driven offscreen, its splitters and sounds.
# Each test makes its own working directory; nothing needs the network. The
# application object comes from the browser tests' support library.
trop_gtest(window_tests window_form1_test.cpp window_splitters_test.cpp window_soundplayer_test.cpp)
target_link_libraries(window_tests PRIVATE trop_window trop_browser_testsupport Qt6::Test)
