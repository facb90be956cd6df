# The vector model. So far the document-level records that the document model and the undo
# history hold and exchange whole, and the rules every artboard and export-set list obeys
# (which the loaders apply to the stored lists).
quoril_area(vector vector UNITY DEPS common records)
