# The native document, one library in folders by stage:
#   container: the ZIP writer, reader and walker, tile streams, read-back verification
#   load:      the stream loader, record upgrades, repair and the restore tail
#   save:      the save model, record version choice, the save job and its outcome
# The load tail and the save model convert the saved undo history through edit/saved, fill
# the timeline through the animation rules, repair adjustments through the colour area and
# convert layer effect stacks through their stored form in effects/; the style runs of
# vector text objects are checked and normalised by the text area's span rules.
find_package(ZLIB REQUIRED)
quoril_area(io_native io/native UNITY SUBDIRS container load save
            DEPS common files records document text edit edit_saved animation color vector vector_geometry canvas_cpu canvas_effects tools
            LIBS ZLIB::ZLIB)
