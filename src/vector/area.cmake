# The vector model: the object tree with its copy-on-write sharing, the walks that edit it by
# id, the bounded walks of copies and symbols, and the document-level records (symbols,
# shared gradients, artboards and export sets).
quoril_area(vector vector UNITY DEPS common records document LIBS fmt::fmt)
