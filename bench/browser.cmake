# The markup read of a labyrinth frame in the real engine.
if(TROP_WITH_QT)
  add_executable(bench_browser ${CMAKE_CURRENT_LIST_DIR}/browser_bench.cpp)
  target_link_libraries(bench_browser PRIVATE trop_browser benchmark::benchmark)
  target_compile_definitions(bench_browser PRIVATE TROP_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data/browser")
endif()
