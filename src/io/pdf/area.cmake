# PDF: the object writer (a PDF 1.7 file front to back with a classic cross-reference
# table) and the raster page (one RGBA image filling the page, alpha as a soft mask).
find_package(ZLIB REQUIRED)
quoril_area(io_pdf io/pdf UNITY DEPS common LIBS ZLIB::ZLIB fmt::fmt)
