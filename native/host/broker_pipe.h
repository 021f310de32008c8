#pragma once
// The server end of the sign broker's pipe: one instance, driven with overlapped I/O so that no
// client can hold the listener. Every wait ends at a deadline or when the broker's stop event is
// signalled, whichever comes first.
//
// The instance is kept for the life of the listener and reused for every connection
// (disconnect, then connect again), so the pipe's name is never free for another process to
// take between two clients.

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/unique_handle.h"

namespace kelvaro {

// A tick-count deadline (GetTickCount64); kNoDeadline waits until the stop event.
using Deadline = ULONGLONG;
inline constexpr Deadline kNoDeadline = ~0ull;
Deadline DeadlineAfter(DWORD milliseconds);

class BrokerPipe {
 public:
  // The stop event is the broker's; it must outlive this object.
  explicit BrokerPipe(HANDLE stop_event);
  BrokerPipe(const BrokerPipe&) = delete;
  BrokerPipe& operator=(const BrokerPipe&) = delete;

  // Creates the instance as the first instance of `name` (an existing pipe of that name, which
  // someone else would own, makes this fail). Local clients only; one instance at most, so no
  // other process can add an instance of its own while this one exists. False with the Windows
  // error in GetLastError.
  bool Create(const wchar_t* name, SECURITY_ATTRIBUTES* security, DWORD buffer_size,
              DWORD default_timeout_ms);
  bool IsOpen() const { return static_cast<bool>(pipe_); }
  HANDLE Handle() const { return pipe_.get(); }
  void Close() { pipe_.reset(); }

  // Each returns ERROR_SUCCESS or a Windows error: ERROR_OPERATION_ABORTED when the stop event
  // ended the wait, ERROR_TIMEOUT at the deadline.

  // Waits until a client connects (ERROR_PIPE_CONNECTED counts as connected).
  DWORD WaitForClient();
  // Reads exactly `count` bytes, in as many pieces as the client sends them. A client that
  // closes first gives the pipe's error (ERROR_BROKEN_PIPE).
  DWORD ReadExact(void* buffer, std::size_t count, Deadline deadline);
  // Writes all `count` bytes.
  DWORD WriteAll(const void* buffer, std::size_t count, Deadline deadline);
  // Waits until the client has closed its end, reading and dropping anything more it sends:
  // the bounded form of flushing, since a client that never reads would hold FlushFileBuffers
  // forever.
  DWORD WaitForClientClose(Deadline deadline);
  // Ends the connection (discarding what the client has not read) and keeps the instance.
  bool Disconnect();

 private:
  // One ReadFile or WriteFile of up to `count` bytes, finished within the deadline.
  DWORD Transfer(bool write, void* data, std::size_t count, DWORD* moved, Deadline deadline);
  // Finishes an operation that `started` began on overlapped_, waiting up to the deadline.
  DWORD Finish(BOOL started, DWORD* transferred, Deadline deadline);

  HANDLE stop_event_;
  UniqueFile pipe_;
  UniqueKernelHandle io_event_;
  OVERLAPPED overlapped_{};
};

}  // namespace kelvaro
