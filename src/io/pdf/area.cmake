# PDF: the object writer (a PDF 1.7 file front to back with a classic cross-reference
# table), the raster page (one RGBA image filling the page, alpha as a soft mask) and the
# vector page (groups, painted paths and images drawn from a layer tree of drawing items).
find_package(ZLIB REQUIRED)
quoril_area(io_pdf io/pdf UNITY DEPS common document text vector vector_geometry LIBS ZLIB::ZLIB fmt::fmt)
