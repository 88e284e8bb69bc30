# The settings readers on arbitrary bytes: "user.dat" and "server.ini".
add_executable(fuzz_user_settings ${CMAKE_CURRENT_LIST_DIR}/user_settings_fuzz.cpp)
target_compile_options(fuzz_user_settings PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_user_settings PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_user_settings PRIVATE trop_account)
