# fuzz_user_settings: arbitrary bytes as "user.dat" and "server.ini". The
# settings readers and the model are compiled into the target, so the fuzzer
# sees their branches. Seeds: fuzz/corpus/user_settings.
trop_fuzz_with_sources(fuzz_user_settings ${CMAKE_CURRENT_LIST_DIR}/user_settings_fuzz.cpp trop_account trop_storage trop_model)
