# The "Путешествие" tab and the player lookup's dialogs.
add_library(trop_tools_qt STATIC
  traveltab.cpp
  lookupui.cpp
)
set_target_properties(trop_tools_qt PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(trop_tools_qt PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(trop_tools_qt PUBLIC trop_tools Qt6::Core Qt6::Widgets)
