// The meta-object code of the Bookmarks menu's entry class, whose header has
// no source file of its own name for the build to find it by.
#include "app/mainwindow/KEL_QuorExpBookmark.h"

#include "moc_KEL_QuorExpBookmark.cpp"
