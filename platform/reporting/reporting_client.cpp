/*
 * Queues error events and delivers them as JSON posts from one background worker thread. Client
 * and worker share a State under one mutex and condition variable. Start stores the options and
 * waits for the worker to set ready, CaptureException appends to the queue, and Shutdown sets
 * stopping with a flush deadline and waits for finished. The State is shared-owned, so a detached
 * worker can outlive the client. Values from SetTag and SetContext are copied into each later
 * event.
 */
#include "reporting/reporting_client.h"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "core/encoding.h"
#include "core/hex_text.h"
#include "core/http_post.h"
#include "core/logger.h"
#include "core/settings.h"
#include "reporting/dsn.h"

namespace kelvaro::reporting {

using Clock = std::chrono::steady_clock;

struct ReportingClient::State {
  std::mutex mutex;
  std::condition_variable changed;
  ReportingOptions options;
  Dsn dsn;
  std::deque<Event> queue;
  Tags tags;
  Contexts contexts;
  bool started = false;
  bool ready = false;     // the worker runs
  bool stopping = false;
  bool finished = false;  // the worker has returned
  // This is Shutdown's limit: once stopping, the worker sends no further event after this time.
  Clock::time_point flush_deadline;
  std::thread worker;
};

namespace {

constexpr char kTag[] = "ErrorReporting";

void Log(int level, const std::string& text) {
  const std::string line = std::string("[") + kTag + "] " + text;
  if (level == kLogError) {
    Logger::Error(line);
  } else if (level == kLogWarning) {
    Logger::Warning(line);
  } else {
    Logger::Info(line);
  }
}

std::string NewEventId() {
  static std::mutex mutex;
  // One generator serves all threads, so the mutex guards each draw.
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  std::uint8_t bytes[16];
  for (size_t i = 0; i < sizeof bytes; i += 8) {
    const std::uint64_t value = generator();
    for (size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
  }
  return HexEncode(bytes, sizeof bytes, false);
}

std::string UtcTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Only the millisecond part of the epoch time is kept. For example, an epoch time ending in 1234
  // ms prints ".234" after the whole seconds.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_s(&utc, &seconds);
  char text[40] = {};
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

void Deliver(const ReportingOptions& options, const Dsn& dsn, const Event& event) {
  const HttpPostAnswer answer = PostOverProxyStrategies(
      Utf8ToWide(dsn.host), dsn.port, Utf8ToWide(dsn.EventsPath()),
      {{"X-Reporting-Key", dsn.public_key}, {"Content-Type", "application/json"}},
      EventJson(event), kTag, options.timeouts);
  // There are three outcomes, each only logged: no answer at all, a status outside 200 to 299 such
  // as 301, or success such as 204.
  if (!answer.answered) {
    Log(kLogWarning, "Event " + event.event_id + " not delivered (code=" +
                         std::to_string(answer.error) + ")");
  } else if (answer.status < 200 || answer.status >= 300) {
    Log(kLogWarning, "Event " + event.event_id + " refused with status " +
                         std::to_string(answer.status));
  } else {
    Log(kLogInfo, "Event " + event.event_id + " delivered");
  }
}

void RunWorker(const std::shared_ptr<ReportingClient::State>& state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  // Start waits for this flag, and the worker can only set it once Start's wait has released the
  // mutex.
  state->ready = true;
  state->changed.notify_all();
  for (;;) {
    state->changed.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
    // The wait ends only when stopping is set or events are queued, so an empty queue here means
    // stopping. Past the flush deadline the worker stops even with events left.
    if (state->queue.empty() || (state->stopping && Clock::now() >= state->flush_deadline)) break;
    Event event = std::move(state->queue.front());
    state->queue.pop_front();
    const ReportingOptions options = state->options;
    const Dsn dsn = state->dsn;
    // Options and address are copied so the network call runs unlocked, and CaptureException is
    // never held up by a delivery.
    lock.unlock();
    Deliver(options, dsn, event);
    lock.lock();
  }
  if (!state->queue.empty()) {
    Log(kLogWarning, std::to_string(state->queue.size()) + " event(s) left undelivered at shutdown");
    state->queue.clear();
  }
  // Shutdown's wait ends on this flag.
  state->finished = true;
  state->changed.notify_all();
}

}  // namespace

ReportingOptions ReportingOptionsFromInstallation(std::string environment, std::string release,
                                                  double traces_sample_rate) {
  ReportingOptions options;
  options.dsn = GetSetting(kErrorReportingDsn);
  options.environment = std::move(environment);
  options.release = std::move(release);
  options.traces_sample_rate = traces_sample_rate;
  return options;
}

// For version "x" the release is "kelvaro@x".
std::string ReleaseOfVersion(const std::string& version) { return "kelvaro@" + version; }

ReportingClient::ReportingClient() : state_(std::make_shared<State>()) {}

ReportingClient::~ReportingClient() { Shutdown(); }

StartResult ReportingClient::Start(const ReportingOptions& options, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // A client that has been shut down never starts again, and a second Start after a successful one
  // just reports success.
  if (state_->stopping) return {false, "the client has been shut down"};
  if (state_->started) return {true, {}};
  if (options.dsn.empty()) {
    Log(kLogError, "The setting ErrorReportingDsn is empty - error reporting is off");
    return {false, "the setting ErrorReportingDsn is empty"};
  }
  const std::optional<Dsn> dsn = ParseDsn(options.dsn);
  if (!dsn) {
    Log(kLogError, "The setting ErrorReportingDsn is not a valid address - error reporting is off");
    return {false, "the setting ErrorReportingDsn is not a valid address"};
  }
  // The range test is negated so that a NaN rate is refused too.
  if (!(options.traces_sample_rate >= 0.0 && options.traces_sample_rate <= 1.0)) {
    return {false, "traces sample rate outside 0 to 1"};
  }
  if (options.queue_capacity == 0) return {false, "queue capacity 0"};
  // Stored before the thread starts, since the worker reads them for each delivery.
  state_->options = options;
  state_->dsn = *dsn;
  try {
    // The mutex is still held, so the new worker blocks on it until wait_for releases it.
    state_->worker = std::thread(RunWorker, state_);
  } catch (const std::exception& e) {
    Log(kLogError, std::string("Worker not started: ") + e.what());
    return {false, std::string("worker not started: ") + e.what()};
  }
  if (!state_->changed.wait_for(lock, limit, [&] { return state_->ready; })) {
    // The worker may still come up; it then finds the client stopping and ends.
    state_->stopping = true;
    // A late worker finds stopping set and an empty queue, and returns at once.
    state_->flush_deadline = Clock::now();
    state_->worker.detach();
    Log(kLogError, "Worker did not start within " + std::to_string(limit.count()) + " ms");
    return {false, "not started within " + std::to_string(limit.count()) + " ms"};
  }
  state_->started = true;
  Log(kLogInfo, "Started (environment " + options.environment + ", release " + options.release + ")");
  return {true, {}};
}

bool ReportingClient::IsStarted() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->started && !state_->stopping;
}

bool ReportingClient::CaptureException(const ExceptionInfo& error, Level level, const Tags& tags,
                                       const Contexts& contexts) {
  // The id and timestamp are made before taking the lock, which keeps the locked part short.
  Event event;
  event.level = level;
  event.exception = error;
  event.timestamp = UtcTimestamp();
  event.event_id = NewEventId();
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Events are refused before Start succeeds and after Shutdown.
  if (!state_->started || state_->stopping) return false;
  // With a capacity of 100 and 100 events waiting, the next event is dropped.
  if (state_->queue.size() >= state_->options.queue_capacity) {
    Log(kLogWarning, "Queue full - event dropped");
    return false;
  }
  event.environment = state_->options.environment;
  event.release = state_->options.release;
  event.tags = state_->tags;
  // Tags given with the event override the client's tags of the same key, and contexts merge the
  // same way.
  for (const auto& [key, value] : tags) event.tags[key] = value;
  event.contexts = state_->contexts;
  for (const auto& [name, value] : contexts) event.contexts[name] = value;
  state_->queue.push_back(std::move(event));
  state_->changed.notify_all();
  return true;
}

void ReportingClient::SetTag(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->tags[key] = value;
}

void ReportingClient::SetContext(const std::string& name, const nlohmann::json& context) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->contexts[name] = context;
}

void ReportingClient::Shutdown() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Without a running worker (never started, or detached by a failed Start), only the stopping
  // flag is set, which also bars a later Start.
  if (!state_->worker.joinable()) {
    state_->stopping = true;
    return;
  }
  state_->stopping = true;
  // The worker keeps delivering queued events until this deadline, and the wait below ends at the
  // same time.
  state_->flush_deadline = Clock::now() + state_->options.shutdown_timeout;
  state_->changed.notify_all();
  const bool finished = state_->changed.wait_until(lock, state_->flush_deadline,
                                                   [&] { return state_->finished; });
  // Moved out so that a second Shutdown, such as the destructor's, finds no joinable thread.
  std::thread worker = std::move(state_->worker);
  lock.unlock();
  if (finished) {
    worker.join();
  } else {
    // A delivery is under way; it keeps the state alive and ends on its own time-outs.
    Log(kLogWarning, "Shutdown left a delivery under way");
    worker.detach();
  }
}

ReportingClient& ProcessReportingClient() {
  // Allocated once and never deleted, so no destructor runs at exit, and flushing there needs an
  // explicit Shutdown.
  static ReportingClient* client = new ReportingClient();
  return *client;
}

}  // namespace kelvaro::reporting
