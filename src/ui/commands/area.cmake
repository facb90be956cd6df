# Actions and their dispatcher, command ids and catalogue, key chords, the palette model and
# localisation: plain logic with no GUI toolkit, tested headless. The five language tables
# under data/locale are compiled into the library.
quoril_area(ui_commands ui/commands UNITY TEST_UNITY DEPS common settings tools LIBS fmt::fmt)
include(${CMAKE_CURRENT_LIST_DIR}/locale_data.cmake)
