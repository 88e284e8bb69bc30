# Tests of the main window: TForm1 driven offscreen, and its parts (the key
# walker, sounds, splitters, status line, tab titles) one file each.
# Each test makes its own working directory; nothing needs the network. The
# application object comes from the browser tests' support library.
trop_gtest(window_tests window_form1_test.cpp window_share_test.cpp window_recovery_test.cpp
           window_desktop_test.cpp window_route_test.cpp partyside_test.cpp
           # the window's parts, a file each after the unit it tests
           keywalker_test.cpp soundplayer_test.cpp splitters_test.cpp splitterstate_test.cpp
           statusline_test.cpp tabtitles_test.cpp session_test.cpp disagreementwarning_test.cpp
           window_undo_test.cpp
           settingsfiles_test.cpp windowdriver.h)
target_link_libraries(window_tests PRIVATE trop_window trop_browser_testsupport trop_mapstool Qt6::Test)

# The program itself, started as a separate process.
trop_gtest(window_app_test window_app_test.cpp)
target_link_libraries(window_app_test PRIVATE trop_account trop_storage Qt6::Core)
add_dependencies(window_app_test tropinets tropinets-demo-game)
target_compile_definitions(window_app_test PRIVATE TROP_APP="$<TARGET_FILE:tropinets>")
