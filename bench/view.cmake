# Map repaint against plain rectangles, and the key-to-move decision.
if(TROP_WITH_QT)
  add_executable(bench_view ${CMAKE_CURRENT_LIST_DIR}/view_bench.cpp)
  target_link_libraries(bench_view PRIVATE trop_view benchmark::benchmark)
endif()
