quoril_area(edit edit UNITY DEPS document vector animation TEST_LIBS quoril_canvas)
# The saved form of the history is a record of the document file, so it sits on the record
# codecs, one level above the history itself.
quoril_area(edit_saved edit/saved UNITY TEST_UNITY DEPS edit records TEST_LIBS quoril_io_native quoril_canvas)
