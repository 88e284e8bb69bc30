# Bytes the recovery writes per scan tick, walking and standing still.
add_executable(bench_recovery ${CMAKE_CURRENT_LIST_DIR}/recovery_bench.cpp)
target_link_libraries(bench_recovery PRIVATE trop_scan trop_storage benchmark::benchmark)
target_include_directories(bench_recovery PRIVATE ${CMAKE_SOURCE_DIR}/tests)
