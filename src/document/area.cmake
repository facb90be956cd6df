# The document model core knows nothing of undo or the GPU (its tiles come from the GL-free
# tile library); the commands that record undo steps sit one level up, on both the core and
# the undo history.
quoril_area(document document DEPS common tiles)
quoril_area(document_commands document/commands DEPS document edit)
