find_package(ZLIB REQUIRED)
quoril_area(io_native io/native DEPS common document edit LIBS ZLIB::ZLIB)
