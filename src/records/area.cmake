# Records: the positional record codec (value rules, reader, writer, sinks, errors, the capped
# buffer) and the record definitions of every family, the document file and its legacy
# layouts. Plain wire data: no document model, no undo. Reference-board images are PNG.
find_package(PNG REQUIRED)
quoril_area(records records UNITY TEST_UNITY DEPS common files LIBS PNG::PNG fmt::fmt)
