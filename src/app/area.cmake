quoril_area(app app DEPS common)
