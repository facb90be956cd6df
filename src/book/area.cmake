# Books: the project file (its checks, decode and read-back-verified write), the open Book's
# pages as documents, their list edits, the snapshot a save writes, opening with the damage
# report, and the export of every page as images and as one PDF.
quoril_area(book book DEPS common files records document canvas_cpu io_native io_raster io_pdf)
