# Adjustments and filters. Plain data for now; the adjustment commands and the CPU
# evaluation grow it.
quoril_area(color color DEPS common document)
