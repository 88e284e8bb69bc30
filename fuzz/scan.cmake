# fuzz_scan: arbitrary bytes as the frame's markup, scanned on every size
# class. The scanner and the model are compiled into the target so that
# AddressSanitizer checks their array accesses too. Seeds: fuzz/corpus/scan.
trop_fuzz_with_sources(fuzz_scan ${CMAKE_CURRENT_LIST_DIR}/scan_fuzz.cpp trop_scan trop_storage trop_model)
# Its map is set up through a seeded store (tests/support/seededstore.h).
target_include_directories(fuzz_scan PRIVATE ${CMAKE_SOURCE_DIR}/tests)
