# The Qt parts of the account: the password in the Secret Service (QtKeychain),
# the login panel and the automatic login in the game tab's browser.
find_package(Qt6Keychain REQUIRED)
add_library(trop_account_qt STATIC
  keychainstore.cpp
  loginpanel.cpp
  autologin.cpp
)
set_target_properties(trop_account_qt PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(trop_account_qt PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(trop_account_qt PUBLIC trop_account trop_platform Qt6::Core Qt6::Widgets
                      PRIVATE qt6keychain)
