#pragma once
// Input folders and action folders of an organiser run that nest in a way
// their names do not show.
//
// An action folder written as a folder inside an input is left out of the
// walk under that name; so is one written as a folder inside the input's
// real folder when links spell the input (the walk meets it at the same
// place below the input's name). One rule for every spelling of the input:
// nesting is decided by identity, and an action folder the walk meets
// below the input under its own name is left out of the walk. Reached
// through a link or a bind mount instead, it is the same folder under
// another name: the walk would organise the run's
// own output, and an input that is an action folder's subfolder under
// another name would be copied onto itself. Such runs are refused before
// anything is done. Folders are compared by identity (see
// KEL_FolderPlace), once per run.

#include <cstdint>
#include <string>
#include <vector>

class KEL_HsmOperationList;
class KEL_ProcessLog;

// 0 after reporting "Source And Destination Overlap - <input> - <action
// folder>" when an input and an existing action folder of `operations` lie
// one inside the other (or are one folder) while their normalised names
// do not say so; else 1.
int KEL_HsmCheckRootsApart(const KEL_HsmOperationList& operations,
                           const std::vector<std::string>& inputs);

// 1 when the walk of the input folder `input` meets the action folder
// `folder` below it (by the names given, or by the action folder's name
// inside the input's real folder); *walked is the path the walk meets it
// by, the one to leave out.
int KEL_HsmWalkedActionFolder(const std::string& folder, const std::string& input,
                              std::string* walked);

// 1 when the input `path` has a ".." component: the folder its text names
// and the one the kernel reaches may differ, and the actions would change
// the text's. Logged into `log` (may be none) as "Not Organized - ..."; the
// caller leaves the input out and counts an error.
int KEL_HsmRefusedInput(KEL_ProcessLog* log, const std::string& path);

// The inputs of a run as the organiser takes them: an input with a ".."
// component is refused (KEL_HsmRefusedInput) and left out; each input
// folder is read by KEL_ReadFolderInput: a link goes among the files as the
// link, as links met in the walk do, unless spelled with a trailing "/" or
// "/." (then it names the folder it leads to, walked under the link's name,
// given on with a trailing "/"); a spelling that names no folder is logged
// "Not Organized - <reason>" and left out, but a name with nothing at it is
// given on as it is (the run refuses it as missing). Gives the number
// refused.
uint32_t KEL_HsmSplitInputs(KEL_ProcessLog* log, const std::vector<std::string>& dirs,
                            const std::vector<std::string>& files,
                            std::vector<std::string>* inputDirs,
                            std::vector<std::string>* inputFiles);
