#pragma once
// Free helpers of the signature unit: the factories of the data-file
// storage and the change output, the check that gives a signature run a
// usable data folder, and the texts of the change types.

#include <string>

class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_SigDescriptorFile;
class KEL_SigOutput;
class KEL_SigRunContext;
class KEL_SigStorage;

// A new data-file storage for `manager` (none for an exporter); the
// parameters and the descriptor are not read. None after "Cannot create
// signature storage.\n" when it cannot be made. The caller owns it.
KEL_SigStorage* KEL_SigCreateStorage(KEL_SigRunContext* manager, KEL_ConfigObj* params);
KEL_SigStorage* KEL_SigCreateStorageEx(KEL_SigRunContext* manager, KEL_SigDescriptorFile* descriptor);

// The change output the parameter "reporter" names: exactly "log" (also
// without the field) or "file". None after "Invalid reporter type - %s" for
// another word. The caller owns it.
KEL_SigOutput* KEL_SigCreateOutput(KEL_SigRunContext* manager, KEL_ConfigObj* params);

// 1 when the user's data folder exists; otherwise the default one (the
// "data" folder beside the user configuration file) is made (0700) when
// missing, stored in the user configuration and saved. 0 when that fails.
int KEL_SigValidateDataDir(KEL_QuorConfigUser* configUser);

// "Content Changed" (0), "File Is Missing" (1), else "Unknown Change (%ld)".
std::string KEL_SigChangeTypeText(long type);
