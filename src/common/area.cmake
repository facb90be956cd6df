find_package(TBB REQUIRED)
quoril_area(common common UNITY LIBS fmt::fmt Threads::Threads TBB::tbb)
