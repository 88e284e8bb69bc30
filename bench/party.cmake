# Publishing a labyrinth, polling an unchanged party folder, and (with the
# view) the repaint of the teammates' layer against a full repaint.
add_executable(bench_party ${CMAKE_CURRENT_LIST_DIR}/party_bench.cpp)
target_link_libraries(bench_party PRIVATE trop_storage benchmark::benchmark)
if(TROP_WITH_QT)
  target_link_libraries(bench_party PRIVATE trop_view)
  target_compile_definitions(bench_party PRIVATE TROP_PARTY_BENCH_VIEW)
endif()
