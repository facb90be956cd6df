# Canvas tools. So far only the tool registry's names, which the tool strip layout stores.
quoril_area(tools tools DEPS common)
