# The document model core knows nothing of undo or the GPU (its tiles come from the GL-free
# tile library); the commands that record undo steps sit above it and the undo history, in
# document_commands/.
quoril_area(document document UNITY TEST_UNITY DEPS common tiles)
