# fuzz_notes: arbitrary bytes as one TLevelNotes record of map.crd, shown,
# added to and removed from. The model is compiled into the target so that
# AddressSanitizer checks its reads. Seeds: fuzz/corpus/notes.
trop_fuzz_with_sources(fuzz_notes ${CMAKE_CURRENT_LIST_DIR}/notes_fuzz.cpp trop_model)
