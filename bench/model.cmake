# Map files and clearing against the plain operations on the same bytes.
add_executable(bench_model ${CMAKE_CURRENT_LIST_DIR}/model_bench.cpp)
target_link_libraries(bench_model PRIVATE trop_storage benchmark::benchmark)
