# One tick's scan on a typical page and on a 1 MB page (see README.md here).
add_executable(bench_scan ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp)
target_link_libraries(bench_scan PRIVATE trop_scan trop_storage benchmark::benchmark)
target_include_directories(bench_scan PRIVATE ${CMAKE_SOURCE_DIR}/tests)
