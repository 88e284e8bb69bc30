# fuzz_labyrinth: arbitrary bytes as a demo labyrinth file. The parser is
# compiled into the target itself (the demo game's library needs the HTTP
# server and is not part of the core-only build). Seeds: fuzz/corpus/labyrinth.
add_executable(fuzz_labyrinth
  ${CMAKE_CURRENT_LIST_DIR}/labyrinth_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/demo/server/labyrinth.cpp)
target_include_directories(fuzz_labyrinth PRIVATE ${CMAKE_SOURCE_DIR}/demo/server ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzz_labyrinth PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_labyrinth PRIVATE -fsanitize=fuzzer,address,undefined)
