#include "platform/gui/queued_call.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct TQueuedCall {
  const void* Owner;
  std::function<void()> Call;
};

struct TCallQueue {
  std::mutex Lock;
  std::deque<TQueuedCall> Calls;
};

TCallQueue& Queue() {
  static TCallQueue q;
  return q;
}

// Static initialisation runs on the thread that starts the program.
const std::thread::id gStartThread = std::this_thread::get_id();

// Pops the oldest call; false when the queue is empty.
bool PopCall(TQueuedCall& Out) {
  TCallQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.Lock);
  if (q.Calls.empty()) return false;
  Out = std::move(q.Calls.front());
  q.Calls.pop_front();
  return true;
}

// Held while an event is posted, and taken by the event before it runs: Qt's own locking of its
// event queue is invisible to the race checkers, which then see the event made on one thread
// and freed on another with nothing between.
std::mutex gPostLock;

// Asks the Qt event loop, when there is one, to drain the queue on the application's thread.
void PostToEventLoop() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  std::lock_guard<std::mutex> posting(gPostLock);
  QMetaObject::invokeMethod(
      app,
      [] {
        { std::lock_guard<std::mutex> posted(gPostLock); }
        try {
          IEProcessQueuedCalls();
        } catch (const std::exception& e) {
          // An exception must not unwind through Qt's event loop; the call's owner has been told
          // nothing else, so at least leave a trace.
          std::fprintf(stderr, "Pixmora: a queued call failed: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "Pixmora: a queued call failed\n");
        }
      },
      Qt::QueuedConnection);
}

} // namespace

void IEQueueCall(const void* Owner, std::function<void()> Call) {
  if (!Call) return;
  {
    TCallQueue& q = Queue();
    std::lock_guard<std::mutex> lock(q.Lock);
    q.Calls.push_back(TQueuedCall{Owner, std::move(Call)});
  }
  PostToEventLoop();
}

int32_t IEProcessQueuedCalls() {
  int32_t pending = IEQueuedCallCount();
  int32_t ran = 0;
  std::exception_ptr first;
  TQueuedCall c;
  // Only what was queued at the start: a call that queues another must not keep the pump busy.
  while (pending-- > 0 && PopCall(c)) {
    ++ran;
    try {
      c.Call();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
    c.Call = nullptr; // release what the call captured before the next one runs
  }
  if (first) std::rethrow_exception(first);
  return ran;
}

int32_t IECancelQueuedCalls(const void* Owner) {
  if (!Owner) return 0;
  TCallQueue& q = Queue();
  std::deque<TQueuedCall> dropped;
  {
    std::lock_guard<std::mutex> lock(q.Lock);
    for (auto it = q.Calls.begin(); it != q.Calls.end();) {
      if (it->Owner == Owner) {
        dropped.push_back(std::move(*it));
        it = q.Calls.erase(it);
      } else {
        ++it;
      }
    }
  }
  // What the dropped calls captured is released here, outside the lock.
  return static_cast<int32_t>(dropped.size());
}

int32_t IEQueuedCallCount() {
  TCallQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.Lock);
  return static_cast<int32_t>(q.Calls.size());
}

bool IEIsGUIThread() {
  if (QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == gStartThread;
}
