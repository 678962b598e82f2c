#pragma once
// Input folders and action folders of an organiser run that nest in a way
// their names do not show.
//
// An action folder written as a folder inside an input is left out of the
// walk under that name. Reached through a link or a bind mount instead, it
// is the same folder under another name: the walk would organise the run's
// own output, and an input that is an action folder's subfolder under
// another name would be copied onto itself. Such runs are refused before
// anything is done. Folders are compared by identity (see
// KEL_FolderPlace), once per run.

#include <string>
#include <vector>

class KEL_HsmOperationList;

// 0 after reporting "Source And Destination Overlap - <input> - <action
// folder>" when an input and an existing action folder of `operations` lie
// one inside the other (or are one folder) while their normalised names
// do not say so; else 1.
int KEL_HsmCheckRootsApart(const KEL_HsmOperationList& operations,
                           const std::vector<std::string>& inputs);
