# Files: staged replacement of a file, bounded whole-file reads, the syscall seam under both
# and the one write-all loop. Everything that writes or reads a whole file sits on this.
# acl: the POSIX access ACL of a replaced file is carried over to its successor.
quoril_area(files files UNITY TEST_UNITY DEPS common LIBS acl)
