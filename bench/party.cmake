# Publishing a labyrinth and polling an unchanged party folder.
add_executable(bench_party ${CMAKE_CURRENT_LIST_DIR}/party_bench.cpp)
target_link_libraries(bench_party PRIVATE trop_storage benchmark::benchmark)
