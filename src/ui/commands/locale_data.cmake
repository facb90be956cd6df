# The five language blocks under data/locale are compiled into quoril_ui_commands: a build
# step writes them as byte arrays into one generated source, rebuilt when a block changes.
set(_quoril_locale_dir ${CMAKE_SOURCE_DIR}/data/locale)
file(GLOB _quoril_locale_files CONFIGURE_DEPENDS ${_quoril_locale_dir}/*.lang)
set(_quoril_locale_out ${CMAKE_BINARY_DIR}/generated/ui_commands/locale_blocks.cpp)
add_custom_command(
  OUTPUT ${_quoril_locale_out}
  COMMAND ${CMAKE_COMMAND} -DLOCALE_DIR=${_quoril_locale_dir} -DOUT=${_quoril_locale_out}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_locale.cmake
  DEPENDS ${_quoril_locale_files} ${CMAKE_CURRENT_LIST_DIR}/embed_locale.cmake
  COMMENT "Embedding the UI language tables"
  VERBATIM)
target_sources(quoril_ui_commands PRIVATE ${_quoril_locale_out})
