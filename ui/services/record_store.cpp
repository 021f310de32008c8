#include "services/record_store.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "runtime/worker.h"
#include "services/file_io.h"

namespace kelvaro::ui {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::filesystem::path LockFile(const std::filesystem::path& folder, const std::string& name) {
  return folder / (Lower(name) + ".lock");
}

struct OpenedBox {
  std::shared_ptr<UniqueFile> lock;
  StoredRecords records;
};

using Readers = std::map<std::uint8_t, std::function<void(const RecordBytes&)>>;

// On a worker.
OpenedBox OpenBoxFiles(const std::filesystem::path& file, const std::filesystem::path& lock_file,
                       const Readers& readers) {
  auto lock = std::make_shared<UniqueFile>(CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                       OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!*lock) {
    throw UiError::FileSystem("Cannot lock " + PathText(file), GetLastError());
  }
  const auto bytes = ReadWholeFile(file);
  if (!bytes) return OpenedBox{lock, {}};
  ParsedRecordFile parsed = ParseRecordFile(*bytes);
  for (const auto& [key, record] : parsed.records) {
    const auto reader = readers.find(record.type_id);
    if (reader == readers.end()) {
      throw UiError::Format("record " + key + " has the unknown type " + std::to_string(record.type_id));
    }
    try {
      reader->second(record.bytes);
    } catch (const UiError& e) {
      throw UiError::Format("record " + key + " cannot be read: " + e.text());
    }
  }
  if (parsed.dropped_torn_frame) WriteFileAtomically(file, SerializeRecordFile(parsed.records));
  return OpenedBox{lock, std::move(parsed.records)};
}

}  // namespace

RecordBox::RecordBox(std::string name, std::filesystem::path file, std::shared_ptr<UniqueFile> lock,
                     StoredRecords records)
    : name_(std::move(name)), file_(std::move(file)), lock_(std::move(lock)), records_(std::move(records)) {}

Task<void> RecordBox::remove(const std::string& key) {
  records_.erase(key);
  return Rewrite();
}

Task<void> RecordBox::Rewrite() { return writes_.Write(file_, SerializeRecordFile(records_)); }

Task<void> RecordBox::close() {
  co_await writes_.Drain();
  lock_.reset();
}

std::filesystem::path RecordStore::BoxFile(const std::filesystem::path& folder, const std::string& name) {
  return folder / (Lower(name) + ".box");
}

RecordBox* RecordStore::box(const std::string& name) {
  const auto it = boxes_.find(name);
  return it == boxes_.end() ? nullptr : it->second.get();
}

Task<void> RecordStore::openBox(const std::string& name) {
  if (isBoxOpen(name)) co_return;
  const auto file = BoxFile(folder_, name);
  const auto lock_file = LockFile(folder_, name);
  // A statement of its own: GCC 12 destroys the captures of a lambda inside a co_await twice.
  auto work = RunOnWorker([file, lock_file, readers = readers_] {
    return OpenBoxFiles(file, lock_file, readers);
  });
  OpenedBox opened = co_await work;
  // An open that outlived its caller's time limit may end after another has succeeded.
  if (isBoxOpen(name)) co_return;
  boxes_[name] = std::make_unique<RecordBox>(name, file, std::move(opened.lock), std::move(opened.records));
}

Task<void> RecordStore::deleteBoxFromDisk(const std::string& name) {
  if (auto it = boxes_.find(name); it != boxes_.end()) {
    std::unique_ptr<RecordBox> open = std::move(it->second);
    boxes_.erase(it);
    co_await open->close();
  }
  const auto file = BoxFile(folder_, name);
  const auto lock_file = LockFile(folder_, name);
  // A statement of its own: GCC 12 destroys the captures of a lambda inside a co_await twice.
  auto work = RunOnWorker([file, lock_file] {
    // Under the box's own lock, so that the files of a box another process has open are never
    // deleted from under it: its lock cannot be taken, and nothing is deleted.
    UniqueFile lock(CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!lock) throw UiError::FileSystem("Cannot lock " + PathText(file), GetLastError());
    if (!DeleteFileW(file.c_str())) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        throw UiError::FileSystem("Cannot delete " + PathText(file), error);
      }
    }
  });
  co_await work;
}

}  // namespace kelvaro::ui
