#pragma once
// The embedded record store: named boxes of records, one file each in the store's folder
// ("<lower-cased name>.box", format in record_file.h), each held by a lock file
// ("<name>.lock") while it is open, so a second process cannot open it at the same time.
// Opening reads and checks every record (a record no registered adapter can decode fails the
// open); every change rewrites the box's file atomically on a worker. Loop thread only.
//
// An adapter is a class with `using Value`, `static constexpr std::uint8_t kTypeId`,
// `static RecordBytes Write(const Value&)` and `static Value Read(RecordReader&)` (throws).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/unique_handle.h"
#include "models/record_codec.h"
#include "runtime/errors.h"
#include "runtime/task.h"
#include "services/record_file.h"
#include "services/write_queue.h"

namespace kelvaro::ui {

class RecordBox {
 public:
  RecordBox(std::string name, std::filesystem::path file, std::shared_ptr<UniqueFile> lock, StoredRecords records);

  const std::string& name() const { return name_; }
  bool contains(const std::string& key) const { return records_.count(key) != 0; }

  // The record under `key`, or null. Throws UiError (kFormat) for a record of another type.
  template <class Adapter>
  std::optional<typename Adapter::Value> get(const std::string& key) const {
    const auto it = records_.find(key);
    if (it == records_.end()) return std::nullopt;
    if (it->second.type_id != Adapter::kTypeId) throw UiError::Format("record " + key + " is of another type");
    RecordReader reader(it->second.bytes);
    return Adapter::Read(reader);
  }
  // Stores at once for reads; the task ends when the file has been rewritten.
  template <class Adapter>
  Task<void> put(const std::string& key, const typename Adapter::Value& value) {
    records_[key] = StoredRecord{Adapter::kTypeId, Adapter::Write(value)};
    return Rewrite();
  }
  Task<void> remove(const std::string& key);

  // Ends when every rewrite asked for has ended, then lets the lock go.
  Task<void> close();

 private:
  Task<void> Rewrite();

  std::string name_;
  std::filesystem::path file_;
  std::shared_ptr<UniqueFile> lock_;
  StoredRecords records_;
  WriteQueue writes_;
};

class RecordStore {
 public:
  explicit RecordStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

  template <class Adapter>
  void registerAdapter() {
    readers_[Adapter::kTypeId] = [](const RecordBytes& bytes) {
      RecordReader reader(bytes);
      Adapter::Read(reader);
    };
  }

  // The box's file, "<lower-cased name>.box", in `folder`.
  static std::filesystem::path BoxFile(const std::filesystem::path& folder, const std::string& name);

  // Opens the box on a worker (a box already open stays as it is). Fails with kFileSystem when
  // another process holds it or the file cannot be read, with kFormat when a record cannot be
  // decoded. A torn last frame is dropped and the file rewritten without it.
  Task<void> openBox(const std::string& name);
  bool isBoxOpen(const std::string& name) const { return boxes_.count(name) != 0; }
  // Null when the box is not open.
  RecordBox* box(const std::string& name);
  // Closes the box if it is open and deletes its files.
  Task<void> deleteBoxFromDisk(const std::string& name);

 private:
  std::filesystem::path folder_;
  std::map<std::uint8_t, std::function<void(const RecordBytes&)>> readers_;
  std::map<std::string, std::unique_ptr<RecordBox>> boxes_;
};

}  // namespace kelvaro::ui
