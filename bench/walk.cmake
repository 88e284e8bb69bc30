# The program's own work per step over a long walk (see README.md here).
if(TROP_WITH_QT)
  add_executable(bench_walk ${CMAKE_CURRENT_LIST_DIR}/walk_bench.cpp)
  target_link_libraries(bench_walk PRIVATE trop_view trop_scan trop_storage)
  target_include_directories(bench_walk PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
