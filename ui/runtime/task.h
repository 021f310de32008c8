#pragma once
// Asynchronous operations of the user interface: Task<T>, a C++20 coroutine type that behaves
// like a future whose waiters always resume on the loop.
//
// Writing an asynchronous service method:
//
//   Task<bool> NativeBridgeService::setWindowTitle(std::string title) {
//     MethodResponse answer = co_await InvokeMethod(channel, "setWindowTitle", {...});  // suspends
//     co_return answer.value.As<bool>() != nullptr && *answer.value.As<bool>();
//   }
//
// - A Task starts running at once, in the call, up to its first co_await (like an async
//   function); the caller gets the Task back at that point.
// - `co_await task` always suspends and resumes later from the loop, also when the task has
//   already finished: nothing ever resumes inside the call that completed the work.
// - An exception that leaves the coroutine is kept in the Task and thrown again by co_await.
//   Throw UiError (errors.h) so the error has a kind, a text and a stack trace.
// - Dropping a Task does not stop its work: the coroutine runs on and frees itself at the end.
//   Use RunDetached when nobody awaits a task, so that its failure is printed, not lost.
// - Outside a coroutine: task.OnSettled(callback) (runs on the loop), or in a test
//   RunToCompletion (test_loop.h).
// - To complete a task from a callback (a channel reply, a timer), use TaskCompleter<T>.
//
// - GCC 12 cannot keep a braced list alive across an await ("array used as initializer"): build
//   such a value (EncodableMap{{"key", value}}) in a statement of its own, then await.
//
// Everything here is used on the loop's thread only.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/loop.h"

namespace kelvaro::ui {

template <class T>
class Task;

namespace detail {

template <class T>
struct Stored {
  using type = T;
};
template <>
struct Stored<void> {
  using type = std::monostate;
};

template <class T>
struct TaskState {
  std::optional<typename Stored<T>::type> value;
  std::exception_ptr error;
  bool done = false;
  std::vector<std::function<void()>> waiters;

  // The first settlement wins; later ones are ignored.
  bool Settle() {
    if (done) return false;
    done = true;
    auto waiters_now = std::move(waiters);
    waiters.clear();
    for (auto& waiter : waiters_now) waiter();
    return true;
  }
  // `waiter` runs synchronously at settlement (or now, when already settled); it must not do
  // work of its own there, only post it.
  void OnDone(std::function<void()> waiter) {
    if (done) {
      waiter();
    } else {
      waiters.push_back(std::move(waiter));
    }
  }
};

template <class T>
struct PromiseReturn {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
  template <class U>
  void return_value(U&& value) {
    if (state->done) return;
    state->value.emplace(std::forward<U>(value));
    state->Settle();
  }
};
template <>
struct PromiseReturn<void> {
  std::shared_ptr<TaskState<void>> state = std::make_shared<TaskState<void>>();
  void return_void() {
    if (state->done) return;
    state->value.emplace();
    state->Settle();
  }
};

}  // namespace detail

template <class T = void>
class Task {
 public:
  using ValueType = T;

  struct promise_type : detail::PromiseReturn<T> {
    Task get_return_object() { return Task(this->state); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    // The frame frees itself at the end; the Task keeps only the shared state.
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() {
      if (this->state->done) return;
      this->state->error = std::current_exception();
      this->state->Settle();
    }
  };

  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }
  bool done() const { return state_ != nullptr && state_->done; }
  bool failed() const { return done() && state_->error != nullptr; }
  // The error of a failed task, else null.
  std::exception_ptr error() const { return state_ ? state_->error : nullptr; }

  // The result of a finished task; throws its error. Only after done().
  decltype(auto) Result() const {
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return static_cast<const T&>(*state_->value);
  }

  // Runs `callback` on the loop once the task has finished (also when it already has).
  void OnSettled(std::function<void(const Task&)> callback) const {
    Loop* loop = &Loop::Current();
    Task self = *this;
    state_->OnDone([loop, self, callback = std::move(callback)] {
      loop->Post([self, callback] { callback(self); });
    });
  }

  // co_await: suspends, resumes from the loop, gives the value or throws the error.
  auto operator co_await() const {
    struct Awaiter {
      std::shared_ptr<detail::TaskState<T>> state;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> handle) {
        Loop* loop = &Loop::Current();
        state->OnDone([loop, handle] { loop->Post([handle] { handle.resume(); }); });
      }
      T await_resume() {
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return *state->value;
      }
    };
    return Awaiter{state_};
  }

  // For the helpers that settle one task from another (time limits, completers).
  const std::shared_ptr<detail::TaskState<T>>& state() const { return state_; }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Completes a Task from plain callbacks. The first Complete or Fail wins; later ones are
// ignored (so a reply and a time-out can race harmlessly).
template <class T = void>
class TaskCompleter {
 public:
  TaskCompleter() : state_(std::make_shared<detail::TaskState<T>>()) {}

  Task<T> task() const { return Task<T>(state_); }
  bool completed() const { return state_->done; }

  template <class... U>
  void Complete(U&&... value) const {
    if (state_->done) return;
    state_->value.emplace(std::forward<U>(value)...);
    state_->Settle();
  }
  void Fail(std::exception_ptr error) const {
    if (state_->done) return;
    state_->error = std::move(error);
    state_->Settle();
  }
  template <class E>
  void Fail(E error) const {
    Fail(std::make_exception_ptr(std::move(error)));
  }
  // Settles this as `other` has settled (other must be done).
  void CompleteFrom(const Task<T>& other) const {
    if (state_->done) return;
    state_->value = other.state()->value;
    state_->error = other.state()->error;
    state_->Settle();
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// A task that has already finished with `value` (awaiting it still resumes from the loop).
template <class T>
Task<T> Completed(T value) {
  TaskCompleter<T> completer;
  completer.Complete(std::move(value));
  return completer.task();
}
inline Task<void> Completed() {
  TaskCompleter<void> completer;
  completer.Complete();
  return completer.task();
}

// A task that has already failed with `error`.
template <class T = void>
Task<T> Failed(std::exception_ptr error) {
  TaskCompleter<T> completer;
  completer.Fail(std::move(error));
  return completer.task();
}

// For a task nobody awaits: a failure prints "[<what>] " + the error's description.
void RunDetached(const Task<void>& task, std::string what);

}  // namespace kelvaro::ui
