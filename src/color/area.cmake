# Adjustments and filters: the adjustment a layer holds and its repairs; the adjustment
# commands and the CPU evaluation grow it.
quoril_area(color color DEPS common document records)
