# The route search on a whole 100 x 100 level.
add_executable(bench_route ${CMAKE_CURRENT_LIST_DIR}/route_bench.cpp)
target_link_libraries(bench_route PRIVATE trop_storage benchmark::benchmark)
