#pragma once
// The problem report's attachments: the two log files of the user's temporary folder, read
// while other processes go on appending to them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "problem_report/report_mail.h"

namespace kelvaro::problem_report {

// The end of a file that is enough for its attached text (log_text.h), read with every kind of
// sharing so that no writer ever fails a line because the report is reading; the file's size
// then. Nothing when it cannot be opened or read (`error` says why).
struct LogTail {
  std::string bytes;
  std::uint64_t file_size = 0;
};
std::optional<LogTail> ReadLogTail(const std::wstring& path, std::string& error);

// The attached text of one file (UTF-8), or nothing when it cannot be read.
std::optional<std::string> ReadLogText(const std::wstring& path, std::string& error);

// The attachments of the folder (log_text.h: LogFolder), in the order of kLogFileNames: each file
// that exists and holds text. A file that cannot be read is left out, after
// `print("Could not read log file " + name + ": " + error)`.
std::vector<MailAttachment> CollectLogAttachments(const std::optional<std::string>& folder,
                                                  const std::function<void(const std::string&)>& print);

// LogFolder over this process's environment.
std::optional<std::string> ProcessLogFolder();

}  // namespace kelvaro::problem_report
