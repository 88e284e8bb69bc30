# The browser layer: views on Qt WebEngine, frame reading and the scan driver.
add_library(trop_browser STATIC
  browser.cpp
  scandriver.cpp
  framescript.qrc
)
set_target_properties(trop_browser PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(trop_browser PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(trop_browser PUBLIC trop_platform trop_scan Qt6::Core Qt6::Widgets Qt6::WebEngineWidgets)

add_executable(tropinets-markup markup-tool/main.cpp)
target_link_libraries(tropinets-markup PRIVATE trop_browser)
