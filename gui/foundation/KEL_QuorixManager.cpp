/*
 * Supplies the default hand-over of a copy or delete, which drops the title and start mode and
 * runs the plain form.
 */
#include "gui/foundation/KEL_QuorixManager.h"

#include "core/fileops/KEL_CopyOperation.h"

int KEL_QuorixManager::SubmitCopy(KEL_CopyOperation* operation, const KEL_PathList* dirs,
                                  const KEL_PathList* files, const char* destination, const char* /*title*/,
                                  int /*startMode*/) {
  if (!operation) return 0;
  // Set before DoCopy, which receives only the operation; a null destination leaves the
  // operation's own in place.
  if (destination && !operation->SetDestDirectory(destination)) return 0;
  return DoCopy(dirs, files, operation);
}

// The confirm flag is not passed on either; an implementation that needs it must override this.
int KEL_QuorixManager::SubmitDelete(KEL_DelOperation* operation, const KEL_PathList* dirs,
                                    const KEL_PathList* files, const char* /*title*/, int /*confirm*/,
                                    int /*startMode*/) {
  return DoDelete(dirs, files, operation);
}
