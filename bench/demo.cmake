# The demo game's gate under load: normal requests beside many idle connections.
if(TROP_WITH_QT)
  add_executable(bench_demo ${CMAKE_CURRENT_LIST_DIR}/demo_bench.cpp)
  target_link_libraries(bench_demo PRIVATE trop_demo_game benchmark::benchmark)
  target_compile_definitions(bench_demo PRIVATE TROP_DEMO_LABYRINTHS="${CMAKE_SOURCE_DIR}/demo/labyrinths")
endif()
