quoril_area(document document DEPS common)
