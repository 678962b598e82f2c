#pragma once
// Database work that must not hold the window. The work runs on a thread of
// its own; when it takes more than a moment (400 ms) the wait dialog shows
// with Cancel and the window repaints behind it. Cancel (its button,
// Escape or closing the box) cuts the connection's running call, a login
// too, and the box closes as soon as the work returned, which a cut call
// does at once; the connection is then lost and the next use connects
// again.
//
// GUI thread only; the work must not touch widgets.

#include <cstdint>
#include <functional>
#include <string>

class KEL_QuorConfigUser;
class KEL_SqlInterface;
class KEL_SqlManager;
class QWidget;

// Waits until `done` holds: quietly first, then behind the wait dialog
// with `text` and Cancel; `cancel` runs when Cancel is pressed and again at
// each tick of the box (20 ms) until `done` holds, so it must be harmless
// to repeat. 1 when the wait ended without a cancel.
int KEL_WaitCancellable(QWidget* parent, const char* text, const std::function<bool()>& done,
                        const std::function<void()>& cancel);

// Runs `work` on a thread of its own under KEL_WaitCancellable, Cancel
// cancelling `sql`. The work's result; 0 when cancelled.
int KEL_RunSqlWork(QWidget* parent, KEL_SqlInterface* sql, const char* text,
                   const std::function<int()>& work);

// The first steps of storing a report from a results window: the database
// interface switched on in the options, a connection with the user's
// settings, and no complete copy of the report stored yet (`key`:
// KEL_SqlReportKeyOf the report), each refusal told in its box. 1 when
// `manager` is connected and the report may be stored.
int KEL_OpenReportDatabase(QWidget* parent, KEL_QuorConfigUser* user, KEL_SqlManager* manager,
                           uint32_t type, const char* date, const char* time, const char* host,
                           const std::string& key);
