#pragma once
// How an engine that takes input folders (copy, move, delete, organise)
// reads one spelling of one, the same for every engine.
//
// A name that ends in "/" or "/." names the folder behind it: the folder
// itself, or the folder a link there leads to (taken under the link's
// name), else nothing: a dangling link is refused with "No such file or
// directory", a link to a file or a file with "Not a directory". Without
// such an ending a link is the link, taken among the files as links met
// in a walk are, never the folder it leads to; so is a file given as a
// folder. "real/." is "real/", "lin/." is "lin/". A name that cannot be
// read (missing, too long, refused) is refused with the reason; so is a
// folder of a pseudo file system (proc, sysfs ...), which no walk enters.
// The caller logs it, counts it and runs the other inputs.

#include <string>

enum class KEL_FolderInputKind {
  kFolder,   // walk it as a folder
  kEntry,    // take it as the entry it is (a link, a file), among the files
  kRefused,  // leave it out, logged and counted
};

struct KEL_FolderInput {
  KEL_FolderInputKind kind = KEL_FolderInputKind::kRefused;
  // The normalised name (no trailing "/"): the link's own name for a folder
  // taken through a link.
  std::string path;
  // A folder named through a link (a trailing "/" or "/." after the link).
  bool throughLink = false;
  // Why it is refused, in the words the shell tools use.
  std::string error;
  // Refused because nothing at all is at that name (no link either).
  bool missing = false;
};

KEL_FolderInput KEL_ReadFolderInput(const std::string& given);
