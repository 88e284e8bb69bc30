# The main window: TForm1 with its splitters, browser tabs, sounds and status line.
add_library(trop_window STATIC
  form1.cpp
  disagreementwarning.cpp
  windowlayout.cpp
  accountside.cpp
  settingspane.cpp
  browsertabs.cpp
  statuspanel.cpp
  notespanel.cpp
  movecontroller.cpp
  session.cpp
  mapsharing.cpp
  mapmenu.cpp
  undocontrols.cpp
  wrapbutton.cpp
  form1_lifecycle.cpp
  settingsfiles.cpp
  sessionsteps.cpp
  firstexposure.cpp
  textfocus.cpp
  windowboxes.cpp
  demogame.cpp
  russian.cpp
  stopsignals.cpp
  keywalker.cpp
  recoveryside.cpp
  partyside.cpp
  partydialog.cpp
  splitters.cpp
  splitterstate.cpp
  tabtitles.cpp
  statusline.cpp
  soundplayer.cpp
  soundplayer.qrc
)
# The source tree's demo labyrinths, for a program that is not installed.
set_source_files_properties(demogame.cpp PROPERTIES COMPILE_DEFINITIONS TROP_SOURCE_DEMO_DIR="${CMAKE_SOURCE_DIR}/demo")
set_target_properties(trop_window PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(trop_window PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(trop_window PUBLIC trop_browser trop_view trop_account_qt trop_tools_qt trop_storage trop_scan
                      Qt6::Widgets Qt6::Multimedia)
