/*
 * Runs one task on a QThread while a timer on the interface side emits progress every 100 ms. The
 * task's callback stores done and total in atomics and answers Cancel once Cancel has set the
 * flag. Start resets this shared state and marks the host busy. Finish runs either through the
 * queued finished signal or through Wait; it deletes the thread, clears busy and emits finished
 * with any exception the task threw.
 */
#include "ui/task_runner.h"

#include <QThread>

#include "stream/check.h"
#include "ui/document_host.h"

namespace qf {

TaskRunner::TaskRunner(DocumentHost& host, QObject* parent) : QObject(parent), host_(host) {
  poll_.setInterval(100);
  connect(&poll_, &QTimer::timeout, this, [this] { emit progress(Percent()); });
}

TaskRunner::~TaskRunner() {
  if (thread_) {
    // Cancel and then Wait, so the worker has ended before the members its lambda uses are
    // destroyed.
    Cancel();
    Wait();
  }
}

int TaskRunner::Percent() const {
  const auto total = total_.load();
  // Integer percent, and 0 until a total is reported. For example, 30 done of 120 gives 25.
  return total > 0 ? static_cast<int>(100 * done_.load() / total) : 0;
}

void TaskRunner::Start(Task task) {
  QF_CHECK(!thread_, "a second task started while one runs");
  done_ = 0;
  total_ = 0;
  cancel_ = false;
  error_ = nullptr;
  thread_ = QThread::create([this, task = std::move(task)] {
    const ProgressCallback callback = [this](std::int64_t done, std::int64_t total) {
      done_ = done;
      total_ = total;
      return cancel_ ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
    };
    try {
      task(callback);
    } catch (...) {
      // The exception is kept for finished instead of escaping the worker thread.
      error_ = std::current_exception();
    }
  });
  // Queued so that Finish runs on the runner's own thread after the worker has ended.
  connect(thread_, &QThread::finished, this, &TaskRunner::Finish, Qt::QueuedConnection);
  host_.SetBusy(true);
  poll_.start();
  emit started();
  thread_->start();
}

void TaskRunner::Wait() {
  if (!thread_) return;
  thread_->wait();
  Finish();
}

void TaskRunner::Finish() {
  // Returns early when Wait has already finished the task, or when no thread has finished.
  if (!thread_ || !thread_->isFinished()) return;
  delete thread_;
  thread_ = nullptr;
  poll_.stop();
  host_.SetBusy(false);
  emit finished(error_);
}

}  // namespace qf
