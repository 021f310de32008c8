#pragma once
// Blocking work (files, registry, HTTPS) off the loop:
//
//   Task<std::string> ReadAll(std::wstring path) {
//     auto read = [path] { return ReadFileBlocking(path); };  // never inside the awaiting statement
//     co_return co_await RunOnWorker(std::move(read));
//   }
//
// `work` runs on a thread of its own; its result, or the exception it throws, comes back to
// the loop and settles the task there. The loop keeps running meanwhile, so a time limit on
// the task can fire while the work still runs (the work then finishes unobserved).
//
// `work` must not touch the loop or anything that lives on it (services, screens, channels):
// give it copies of what it needs.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/task.h"

namespace kelvaro::ui {

template <class F>
auto RunOnWorker(F work) -> Task<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  TaskCompleter<R> completer;
  Loop& loop = Loop::Current();
  // The completer is touched on the loop only; the worker carries it there untouched.
  loop.StartWorker([work = std::move(work), completer, &loop]() mutable {
    std::optional<typename detail::Stored<R>::type> result;
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        result.emplace();
      } else {
        result.emplace(work());
      }
    } catch (...) {
      error = std::current_exception();
    }
    loop.PostFromAnyThread([completer, result = std::move(result), error]() mutable {
      if (error) {
        completer.Fail(error);
      } else if constexpr (std::is_void_v<R>) {
        completer.Complete();
      } else {
        completer.Complete(std::move(*result));
      }
    });
  });
  return completer.task();
}

}  // namespace kelvaro::ui
