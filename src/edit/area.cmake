quoril_area(edit edit DEPS document)
