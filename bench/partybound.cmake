# The party's bounds: the window's layer against 70 teammates with full maps,
# and tropinets-maps party against 10,000 teammates (run by hand).
add_executable(bench_partybound ${CMAKE_CURRENT_LIST_DIR}/partybound_bench.cpp)
target_link_libraries(bench_partybound PRIVATE trop_storage)
target_compile_definitions(bench_partybound PRIVATE TROP_MAPS_TOOL="$<TARGET_FILE:tropinets-maps>")
add_dependencies(bench_partybound tropinets-maps)
