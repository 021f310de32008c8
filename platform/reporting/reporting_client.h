#pragma once
// The client of the error-reporting service. Captured errors become events (the error with its
// stack trace, level, tags, contexts, environment, release) that a worker thread posts as JSON
// over HTTPS, through the proxy strategies, from a bounded queue: capturing never waits for the
// network, and a full queue drops the new event instead of growing. The scope's tags and
// contexts go with every later event.
//
//   ReportingClient& client = ProcessReportingClient();
//   StartResult started = client.Start(ReportingOptionsFromInstallation("prod", release, 0.2));
//   if (!started.started) { ... run without error reporting, started.error says why ... }
//   client.SetTag("storage.status", "ok");
//   client.CaptureException({kind, text, stack_trace}, Level::kWarning,
//                           {{"startup.component", name}, {"startup.degraded", "true"}});

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "core/http_transport.h"
#include "reporting/reporting_event.h"

namespace kelvaro::reporting {

struct ReportingOptions {
  std::string dsn;          // the setting ErrorReportingDsn (never logged)
  std::string environment;  // "prod"
  std::string release;      // the program's version, e.g. "kelvaro@1.0.0"
  // Share of traces to send. The module records no traces; the value is only checked (0 to 1).
  double traces_sample_rate = 0.0;
  std::size_t queue_capacity = 64;
  // Events are small and the worker must not sit on a silent service for long: at most this for
  // each step of one delivery.
  HttpTimeouts timeouts{10000, 10000, 10000, 10000};
  // Shutdown delivers what is queued for at most this long, then leaves the rest.
  std::chrono::milliseconds shutdown_timeout{2000};
};

// The start-up sequence's limit for starting the client.
inline constexpr std::chrono::milliseconds kStartLimit{15000};

struct StartResult {
  bool started = false;
  std::string error;  // why not (never holds the address or its key)
};

// The options of the installation: the DSN from the setting ErrorReportingDsn.
ReportingOptions ReportingOptionsFromInstallation(std::string environment, std::string release,
                                                  double traces_sample_rate);
// "kelvaro@" + the program's version.
std::string ReleaseOfVersion(const std::string& version);

class ReportingClient {
 public:
  ReportingClient();
  // Shuts down (bounded, see Shutdown).
  ~ReportingClient();
  ReportingClient(const ReportingClient&) = delete;
  ReportingClient& operator=(const ReportingClient&) = delete;

  // Checks the options and starts the worker, waiting at most `limit` for it. A started client
  // answers its first result again.
  StartResult Start(const ReportingOptions& options, std::chrono::milliseconds limit = kStartLimit);
  bool IsStarted() const;

  // Queues an event of the error, with the scope's tags and contexts overlaid by these. False
  // when the client is not running or the queue is full (the event is dropped); never blocks on
  // the network.
  bool CaptureException(const ExceptionInfo& error, Level level = Level::kError,
                        const Tags& tags = {}, const Contexts& contexts = {});

  // The scope: tags and contexts of every later event.
  void SetTag(const std::string& key, const std::string& value);
  void SetContext(const std::string& name, const nlohmann::json& context);

  // Stops taking events, delivers the queued ones for at most the options' shutdown_timeout and
  // ends the worker; a delivery still under way then is left to finish on its own time-outs.
  // Returns within that bound.
  void Shutdown();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The process's one client (never destroyed, so nothing runs at process exit).
ReportingClient& ProcessReportingClient();

}  // namespace kelvaro::reporting
