find_package(TBB REQUIRED)
quoril_area(common common LIBS fmt::fmt Threads::Threads TBB::tbb)
