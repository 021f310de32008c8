/*
 * Runs the broker pipe's overlapped I/O. Each operation clears the shared overlapped_, resets
 * io_event_, starts one ConnectNamedPipe, ReadFile or WriteFile, and hands it to Finish, which
 * waits on the I/O event and the stop event until the deadline. ReadExact, WriteAll and
 * WaitForClientClose loop over Transfer. Because one OVERLAPPED serves every call, no two
 * operations may be in flight at once. Create must run first: it makes the manual-reset event once
 * and keeps it when the pipe is created again.
 */
#include "host/broker_pipe.h"

#include <algorithm>

namespace kelvaro {
namespace {

// kNoDeadline waits forever and a passed deadline gives 0, a mere poll. The cap keeps a far
// deadline from becoming INFINITE by accident; 5000 ms left gives 5000.
DWORD Remaining(Deadline deadline) {
  if (deadline == kNoDeadline) return INFINITE;
  const ULONGLONG now = GetTickCount64();
  if (now >= deadline) return 0;
  return static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
}

// Largest piece handed to one ReadFile or WriteFile call.
DWORD Piece(std::size_t remaining) {
  // Also keeps a size_t count within a DWORD; 200000 bytes left moves at most 65536 now.
  return static_cast<DWORD>(std::min<std::size_t>(remaining, 0x10000));
}

}  // namespace

Deadline DeadlineAfter(DWORD milliseconds) { return GetTickCount64() + milliseconds; }

BrokerPipe::BrokerPipe(HANDLE stop_event) : stop_event_(stop_event) {}

bool BrokerPipe::Create(const wchar_t* name, SECURITY_ATTRIBUTES* security, DWORD buffer_size,
                        DWORD default_timeout_ms) {
  if (!io_event_) {
    // Manual-reset and unsignalled, so it stays signalled after an operation until the next one
    // resets it.
    io_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!io_event_) return false;
  }
  pipe_.reset(CreateNamedPipeW(
      name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      1, buffer_size, buffer_size, default_timeout_ms, security));
  return IsOpen();
}

DWORD BrokerPipe::Finish(BOOL started, DWORD* transferred, Deadline deadline) {
  DWORD moved = 0;
  if (!started) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return error;
    // The stop event comes second, so WAIT_OBJECT_0 + 1 means the broker is stopping.
    const HANDLE waits[2] = {io_event_.get(), stop_event_};
    const DWORD result =
        WaitForMultipleObjects(2, waits, FALSE, Remaining(deadline));
    if (result != WAIT_OBJECT_0) {
      // Read before CancelIoEx, which may overwrite the last error.
      const DWORD wait_error = result == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
      CancelIoEx(pipe_.get(), &overlapped_);
      // The operation may have completed in the meantime: then its own result stands.
      if (GetOverlappedResult(pipe_.get(), &overlapped_, &moved, TRUE)) {
        if (transferred != nullptr) *transferred = moved;
        return ERROR_SUCCESS;
      }
      if (result == WAIT_OBJECT_0 + 1) return ERROR_OPERATION_ABORTED;
      if (result == WAIT_TIMEOUT) return ERROR_TIMEOUT;
      return wait_error;
    }
  }
  // The operation finished at once, so its count can be taken without waiting.
  if (!GetOverlappedResult(pipe_.get(), &overlapped_, &moved, FALSE)) return GetLastError();
  if (transferred != nullptr) *transferred = moved;
  return ERROR_SUCCESS;
}

DWORD BrokerPipe::WaitForClient() {
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = io_event_.get();
  // Reset because the event is manual-reset and still signalled from the previous operation.
  ResetEvent(io_event_.get());
  const BOOL started = ConnectNamedPipe(pipe_.get(), &overlapped_);
  // The client connected before this call; the event is not signalled, so success is returned
  // directly.
  if (!started && GetLastError() == ERROR_PIPE_CONNECTED) return ERROR_SUCCESS;
  return Finish(started, nullptr, kNoDeadline);
}

DWORD BrokerPipe::Transfer(bool write, void* data, std::size_t count, DWORD* moved,
                           Deadline deadline) {
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = io_event_.get();
  *moved = 0;
  const BOOL started = write ? WriteFile(pipe_.get(), data, Piece(count), nullptr, &overlapped_)
                             : ReadFile(pipe_.get(), data, Piece(count), nullptr, &overlapped_);
  return Finish(started, moved, deadline);
}

DWORD BrokerPipe::ReadExact(void* buffer, std::size_t count, Deadline deadline) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    DWORD moved = 0;
    const DWORD error = Transfer(false, bytes + done, count - done, &moved, deadline);
    if (error != ERROR_SUCCESS) return error;
    done += moved;
    // A zero-length write by the client reads as zero bytes; the deadline bounds such games.
    if (moved == 0 && Remaining(deadline) == 0) return ERROR_TIMEOUT;
  }
  return ERROR_SUCCESS;
}

DWORD BrokerPipe::WriteAll(const void* buffer, std::size_t count, Deadline deadline) {
  // WriteFile only reads from the buffer.
  auto* bytes = static_cast<std::uint8_t*>(const_cast<void*>(buffer));
  std::size_t done = 0;
  while (done < count) {
    DWORD moved = 0;
    const DWORD error = Transfer(true, bytes + done, count - done, &moved, deadline);
    if (error != ERROR_SUCCESS) return error;
    // Success with zero bytes moved would otherwise loop forever.
    if (moved == 0) return ERROR_WRITE_FAULT;
    done += moved;
  }
  return ERROR_SUCCESS;
}

DWORD BrokerPipe::WaitForClientClose(Deadline deadline) {
  std::uint8_t sink[256];
  for (;;) {
    DWORD moved = 0;
    const DWORD error = Transfer(false, sink, sizeof sink, &moved, deadline);
    // Each of these means the client's end is gone, which is the wanted outcome.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ||
        error == ERROR_HANDLE_EOF) {
      return ERROR_SUCCESS;
    }
    if (error != ERROR_SUCCESS) return error;
    // Checked after each successful read, so a client that keeps sending is stopped at the
    // deadline; with kNoDeadline only the stop event ends it.
    if (Remaining(deadline) == 0) return ERROR_TIMEOUT;
  }
}

// The instance stays open, ready for the next WaitForClient.
bool BrokerPipe::Disconnect() { return DisconnectNamedPipe(pipe_.get()) != FALSE; }

}  // namespace kelvaro
