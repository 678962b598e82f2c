/*
 * Hands one file transfer at a time to a worker thread and publishes status, progress, rate and
 * size through atomics. Start records the job and launches the worker; ThreadFunc picks the
 * direction and RunTransfer makes the blocking call on the embedded client. m_stop, shared with
 * the client's sockets, lets Unlock break a wait. After a transfer has ended, Reset must come
 * before the next Start.
 */
#include "core/net/KEL_FtpClientEx.h"

#include "platform/report/KEL_Report.h"

KEL_FtpClientEx::KEL_FtpClientEx() { m_client.SetStopFlag(&m_stop); }

// The worker uses the members of this object, so it has to end before they are destroyed; the base
// class destructor would be too late.
KEL_FtpClientEx::~KEL_FtpClientEx() { Unlock("KEL_FtpClientEx::~KEL_FtpClientEx"); }

int KEL_FtpClientEx::Unlock(const char* caller) {
  // Raised before waiting for the worker, which could otherwise sit out a full network time-out
  // first. Start lowers it again.
  m_stop.store(1);
  return KEL_ThreadObj::Unlock(caller);
}

int KEL_FtpClientEx::Reset() {
  SetStatus(STATUS_IDLE);
  SetProgress(0);
  SetPerformance(0);
  SetTotalBytes(0);
  m_remoteName.clear();
  m_localName.clear();
  return 1;
}

int KEL_FtpClientEx::Start(uint32_t mode, const char* localPath, const char* remoteName, const char* name) {
  // A finished transfer is refused too, until Reset has put the status back to idle.
  if (GetStatus() != STATUS_IDLE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FtpClientEx::%s - already running", name);
    return 0;
  }
  // A worker that ended on its own is collected before the next starts.
  KEL_ThreadObj::Unlock(name);
  SetProgress(0);
  SetPerformance(0);
  SetTotalBytes(0);
  SetMode(mode);
  m_localName = localPath ? localPath : "";
  m_remoteName = remoteName ? remoteName : "";
  m_stop.store(0);
  // Set before Lock: a short transfer may end before Lock returns, and setting it later would
  // overwrite the final status.
  SetStatus(STATUS_RUNNING);
  if (!Lock()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FtpClientEx::%s - cannot start working thread", name);
    return 0;
  }
  return 1;
}

int KEL_FtpClientEx::GetFile(const char* localPath, const char* remoteName) {
  return Start(MODE_GET, localPath, remoteName, "GetFile");
}

int KEL_FtpClientEx::PutFile(const char* localPath, const char* remoteName) {
  return Start(MODE_PUT, localPath, remoteName, "PutFile");
}

int KEL_FtpClientEx::RunTransfer(Transfer transfer) {
  uint64_t bytes = 0;
  uint32_t percent = 0;
  double speed = 0;
  int ok = (m_client.*transfer)(m_localName.c_str(), m_remoteName.c_str(), &bytes, &percent, &speed);
  SetTotalBytes(bytes);
  SetPerformance(speed);
  return ok;
}

int KEL_FtpClientEx::DoGetFile() { return RunTransfer(&KEL_FtpClient::GetFile); }

// KEL_FtpClient has two PutFile overloads; the Transfer type selects the one with five parameters.
int KEL_FtpClientEx::DoPutFile() { return RunTransfer(&KEL_FtpClient::PutFile); }

uint32_t KEL_FtpClientEx::ThreadFunc() {
  int ok;
  switch (GetMode()) {
    case MODE_GET: ok = DoGetFile(); break;
    case MODE_PUT: ok = DoPutFile(); break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FtpClientEx::ThreadFunc - Invalid Mode - %ld", static_cast<long>(GetMode()));
      return 0;
  }
  // Totals and progress are stored before the status, so a poller that sees the transfer completed
  // also finds 100 and the final size.
  SetProgress(ok ? 100 : 0);
  SetStatus(ok ? STATUS_COMPLETED : STATUS_FAILED);
  return ok ? 1 : 0;
}
