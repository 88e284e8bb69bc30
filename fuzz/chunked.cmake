# fuzz_chunked: arbitrary bytes as a chunked request body for the demo game's
# gate, which is compiled into the target (it needs no HTTP library). Seeds:
# fuzz/corpus/chunked.
find_package(Threads REQUIRED)
add_executable(fuzz_chunked
  ${CMAKE_CURRENT_LIST_DIR}/chunked_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/demo/server/gate.cpp)
target_include_directories(fuzz_chunked PRIVATE ${CMAKE_SOURCE_DIR}/demo/server)
target_link_libraries(fuzz_chunked PRIVATE Threads::Threads)
target_compile_options(fuzz_chunked PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_chunked PRIVATE -fsanitize=fuzzer,address,undefined)
