// TaskRunner: one long operation at a time (a run, sampling, fitting) on a worker thread. The
// model's progress callback only stores its progress and reads the cancel flag; the interface
// polls the progress. Meanwhile the host is busy, so the interface neither reads nor writes the
// document; at the end `finished` carries the task's exception (null when it succeeded) back to
// the interface thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <exception>
#include <functional>

#include "stream/progress.h"

class QThread;

namespace qf {

class DocumentHost;

class TaskRunner : public QObject {
  Q_OBJECT
 public:
  using Task = std::function<void(const ProgressCallback&)>;

  explicit TaskRunner(DocumentHost& host, QObject* parent = nullptr);
  ~TaskRunner() override;

  bool Running() const { return thread_ != nullptr; }
  // Raises EInternal when a task is running already.
  void Start(Task task);
  void Cancel() { cancel_ = true; }
  // Blocks until the task has ended and `finished` was emitted.
  void Wait();
  // Percent done, 0..100.
  int Percent() const;

 signals:
  void started();
  void progress(int percent);
  void finished(std::exception_ptr error);

 private:
  void Finish();

  DocumentHost& host_;
  QThread* thread_ = nullptr;
  QTimer poll_;
  std::atomic<std::int64_t> done_{0};
  std::atomic<std::int64_t> total_{0};
  std::atomic<bool> cancel_{false};
  std::exception_ptr error_;
};

}  // namespace qf
