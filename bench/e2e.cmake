# From an arrow key in Memo2 to the new position painted on the map, with the
# whole window against the demo game (needs the window and the e2e support).
if(TROP_WITH_QT)
  add_executable(bench_e2e ${CMAKE_CURRENT_LIST_DIR}/e2e_bench.cpp)
  target_link_libraries(bench_e2e PRIVATE trop_e2e_support trop_window Qt6::Test benchmark::benchmark)
  add_dependencies(bench_e2e tropinets-demo-game)
endif()
