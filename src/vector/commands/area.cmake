# The object commands whose work is geometry over the object tree: the Pathfinder
# combinations and compound paths, and align and distribute. Pure: the app commits the trees
# they hand back.
quoril_area(vector_commands vector/commands UNITY DEPS common vector vector_geometry LIBS fmt::fmt)
