find_package(ZLIB REQUIRED)
# acl: the POSIX access ACL of a replaced file is carried over to its successor.
quoril_area(io_native io/native DEPS common document edit LIBS ZLIB::ZLIB acl)
