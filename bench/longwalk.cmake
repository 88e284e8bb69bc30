# The program's own work per step over a long walk (see README.md here).
if(TROP_WITH_QT)
  add_executable(bench_longwalk ${CMAKE_CURRENT_LIST_DIR}/longwalk_bench.cpp)
  target_link_libraries(bench_longwalk PRIVATE trop_view trop_scan trop_storage)
  target_include_directories(bench_longwalk PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
