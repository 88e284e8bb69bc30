# The targets that read a folder from another machine: the fuzz input is a
# list of files (folderinput.h). Seeds: fuzz/corpus/<name>, made by
# make-fuzz-seeds with the program's own writers.
# fuzz_party: a party folder as the party layer polls it.
trop_fuzz_with_sources(fuzz_party ${CMAKE_CURRENT_LIST_DIR}/party_fuzz.cpp trop_storage trop_model)
# fuzz_merge: another player's map folder merged into ours.
trop_fuzz_with_sources(fuzz_merge ${CMAKE_CURRENT_LIST_DIR}/merge_fuzz.cpp trop_storage trop_model)
# fuzz_recovery: a data folder's recovery as the start and "recover" read it.
trop_fuzz_with_sources(fuzz_recovery ${CMAKE_CURRENT_LIST_DIR}/recovery_fuzz.cpp trop_storage trop_model)
# The seeds' generator, built from the same libraries (no fuzzer, no sanitizers).
add_executable(make-fuzz-seeds ${CMAKE_CURRENT_LIST_DIR}/seeds.cpp)
target_link_libraries(make-fuzz-seeds PRIVATE trop_account trop_storage)
