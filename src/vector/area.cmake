# The vector model. So far only the document-level records that the document model and the
# undo history hold and exchange whole; header-only until the model's own code arrives.
quoril_area(vector vector DEPS common)
