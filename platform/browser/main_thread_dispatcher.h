#pragma once
// Runs tasks on the thread that created the dispatcher, from its message loop: how the browser
// layer delivers every callback and event (never inside the caller that caused it).

#include <functional>

namespace kelvaro::browser {

// Creates the calling thread's dispatcher on first use; later calls from any thread post to
// the thread that created it. Returns false when the task could not be posted.
bool PostToMainThread(std::function<void()> task);
// Must be called once on the main thread before any other thread posts.
void EnsureMainThreadDispatcher();

}  // namespace kelvaro::browser
