find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
# acl: the POSIX access ACL of a replaced file is carried over to its successor.
quoril_area(io_native io/native DEPS common document edit LIBS ZLIB::ZLIB PNG::PNG acl)

# The document load tail and save model convert the saved undo history through edit/saved,
# which itself sits on the record codecs (the two static libraries need each other, which
# the linker resolves by repeating them), fill the timeline through the animation rules, and
# repair adjustments through the colour area. Those areas are declared later in the build.
target_link_libraries(quoril_io_native PUBLIC quoril_edit_saved quoril_animation quoril_color)
