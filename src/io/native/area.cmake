find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
# acl: the POSIX access ACL of a replaced file is carried over to its successor.
quoril_area(io_native io/native DEPS common document edit LIBS ZLIB::ZLIB PNG::PNG acl)
