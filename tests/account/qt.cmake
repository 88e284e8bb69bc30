# The Qt parts. The keychain store runs twice, against a private Secret
# Service and with none at all, through the wrapper scripts here.
add_executable(account_keychain_tests keychainstore_test.cpp)
target_link_libraries(account_keychain_tests PRIVATE trop_account_qt GTest::gtest)
target_include_directories(account_keychain_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_test(NAME account_keychain
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring.sh $<TARGET_FILE:account_keychain_tests>
                 --gtest_filter=Keyring.*)
add_test(NAME account_keychain_none
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/without-keyring.sh $<TARGET_FILE:account_keychain_tests>
                 --gtest_filter=NoSecretService.*)
set_tests_properties(account_keychain account_keychain_none PROPERTIES TIMEOUT 120
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS window)

# The main of the widget tests here and in tests/tools: a QApplication that
# also suits Qt WebEngine.
add_library(trop_qt_test_main STATIC qt_test_main.cpp)
target_link_libraries(trop_qt_test_main PUBLIC Qt6::Widgets GTest::gtest)

# The login panel, and the automatic login on a fake browser.
add_executable(account_qt_tests loginpanel_test.cpp autologin_test.cpp)
target_link_libraries(account_qt_tests PRIVATE trop_account_qt trop_qt_test_main Qt6::Test GTest::gtest)
target_include_directories(account_qt_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(account_qt_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS window
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
