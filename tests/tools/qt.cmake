# The "Путешествие" tab and the lookup's address (the address as the engine
# sends it is tested with the browser layer).
add_executable(tools_qt_tests traveltab_test.cpp)
# Its main is the account tests' one (tests/account/qt_test_main.cpp).
target_link_libraries(tools_qt_tests PRIVATE trop_tools_qt trop_qt_test_main GTest::gtest)
gtest_discover_tests(tools_qt_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS window
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
