#pragma once
// TBackgroundTask: one piece of the program's work (a layered read, a file of a batch conversion)
// on a background worker of the executor, whose end is told on the GUI thread.
//
// Work runs on a worker (on the calling thread, inside Start, when no worker can be had). Done
// follows on the GUI thread from the queued-call service, once, with the exception Work raised
// (null when none); it may destroy the task. Create, start and destroy a task on the GUI thread.
// Destroying a task waits for Work to end and drops a Done not run yet: Work must stop soon when
// asked to (its owner's cancel flag).
#include <exception>
#include <functional>

#include "platform/rtl/executor.h"

class TBackgroundTask {
public:
  TBackgroundTask(std::function<void()> Work, std::function<void(std::exception_ptr Error)> Done);
  ~TBackgroundTask();
  TBackgroundTask(const TBackgroundTask&) = delete;
  TBackgroundTask& operator=(const TBackgroundTask&) = delete;

  void Start();
  // Started and Done not run yet.
  bool Running() const { return fRunning; }

private:
  void Run();
  void Ended();

  std::function<void()> fWork;
  std::function<void(std::exception_ptr)> fDone;
  std::exception_ptr fError; // written by the worker before it queues the end
  bool fRunning = false;
  TIEJob fJob; // last: it ends before the members its body uses
};
