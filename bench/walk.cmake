# What the walk's running states cost a scan (see README.md here).
add_executable(bench_walk ${CMAKE_CURRENT_LIST_DIR}/walk_bench.cpp)
target_link_libraries(bench_walk PRIVATE trop_scan trop_storage benchmark::benchmark)
target_include_directories(bench_walk PRIVATE ${CMAKE_SOURCE_DIR}/tests)
