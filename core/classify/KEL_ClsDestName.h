#pragma once
// Where classified files go: class-folder names below a destination, the
// "_cls(N)" unique names, links made at the first free name, and the commit
// of a written copy to the first free name. Shared by the classification
// run's workers and by the result window's file processor, so both name and
// place files alike.
//
// Nothing here replaces a file: a link's own creation and the commit's
// rename refuse a taken name and the next number is tried.
//
// Threads: any worker thread; the functions keep no state of their own.

#include <cstdint>
#include <functional>
#include <string>

class KEL_WriteThread;

// How a caller logs a per-file failure: message, object (path), code,
// fatal (the run ends).
using KEL_ClsFailReport =
    std::function<void(const char* message, const char* object, uint32_t code, int fatal)>;
// How a caller makes (or finds) a class folder below its destination: 1, or
// 0 with *error set after it logged the failure itself.
using KEL_ClsMakeFolder = std::function<int(const char* folder, uint32_t* error)>;

inline constexpr uint32_t KEL_CLS_MAX_UNIQUE = 999999;

// Candidate name number `n` of `fileName` in `folder` (0: the plain name).
// Links carry ".lnk" after the whole name ("a.txt.lnk", "a.txt_cls(1).lnk");
// copies take the number before the extension ("a_cls(1).txt", "a_cls(1)").
std::string KEL_ClsCandidate(const std::string& folder, const char* fileName, int lnk, uint32_t n);

// The first candidate of a copy of `fileName` in `folder` that no entry
// holds now (the commit still refuses it if one appears meanwhile).
std::string KEL_ClsFirstFreeName(const std::string& folder, const char* fileName);

// A group or class name as one folder name: "/" and control bytes become
// "_"; "", "." and ".." become underscores.
std::string KEL_ClsFolderName(const char* name);

// The class folder `destination` + `groupPath` ("/A/B", already one folder
// name per level) + "/" + the class's folder name, normalised. A folder
// that would not lie below the destination is logged "Cannot Create
// Destination Directory" (fatal when `escapeFatal`); one `makeFolder`
// refuses is logged fatal with its code. 1 with *folder set.
int KEL_ClsBuildClassFolder(const std::string& destination, const std::string& groupPath,
                            const char* className, int escapeFatal,
                            const KEL_ClsMakeFolder& makeFolder, const KEL_ClsFailReport& report,
                            std::string* folder);

// Makes a link in `folder` at the first free name: kind 1 a link "<name>.lnk"
// to `target`; kind 2 the link file `target` copied as a link under the
// file's own name. 1 with *made set; 0 after the report ("Error Creating
// Link File" or "Cannot Copy Link File", fatal unless the name is too long
// for the file system; "Error Generating Unique File Name", 100, fatal).
int KEL_ClsMakeLink(const std::string& folder, const char* fileName, int kind, const char* target,
                    const KEL_ClsFailReport& report, std::string* made);

// Commits the copy `writer` holds pending to *dest without replacing; a
// name taken since it was chosen moves on to the next free "_cls(N)" name
// of `fileName` in `folder` (*dest updated). On failure the pending file is
// discarded and logged ("Error Generating Unique File Name" or "Cannot
// Create File"). 1 or 0.
int KEL_ClsCommitUnique(KEL_WriteThread* writer, const std::string& folder, const char* fileName,
                        const KEL_ClsFailReport& report, std::string* dest);

// Sets the metadata `bits` of the file `writer`'s last copy read onto the
// copy it holds pending, through descriptors of both (the source's own,
// `sourceFd` when the writer holds none: never a /proc name, whose
// attributes would be the link's). A move (`lost` given) keeps all it can,
// *lost getting what it could not keep, and fails only on a mode it could
// not keep; a copy fails on any bit. 1, or 0 with *error.
int KEL_ClsCopyMetaData(KEL_WriteThread* writer, int sourceFd, uint32_t bits, uint32_t* lost,
                        uint32_t* error);

// Test hook: called with the committed name just before a copy's commit
// (a test puts a file there to take the name meanwhile). None by default.
void KEL_ClsSetBeforeCommitHook(void (*hook)(const char* name));
