#pragma once
// The one way a worker thread hands work to the GUI thread.
//
// A worker queues a call; the GUI thread runs it. When a Qt application object exists, queuing
// also posts a queued invocation to it, so its event loop drains the queue on its own. Without
// an event loop (tests, tools) nothing runs until the GUI thread pumps the queue with
// IEProcessQueuedCalls. Either way each call runs exactly once, on the thread that drains it,
// in the order it was queued.
#include <cstdint>
#include <functional>

// Queues Call. Owner tags the call (may be null) so that IECancelQueuedCalls can drop it when the
// object it refers to goes away. Safe from any thread. An empty Call is ignored.
void IEQueueCall(const void* Owner, std::function<void()> Call);

// Runs the calls that are queued when it starts, in order, on the calling thread (meant to be the
// GUI thread); calls queued meanwhile wait for the next pump. Returns how many ran. A call that
// raises does not stop the others: the first exception is raised again after the rest have run.
int32_t IEProcessQueuedCalls();

// Drops every queued call tagged with Owner (null drops nothing); returns how many were dropped.
// A call already running is not affected.
int32_t IECancelQueuedCalls(const void* Owner);

// Calls waiting in the queue.
int32_t IEQueuedCallCount();

// True on the GUI thread: the Qt application's thread when one exists, else the thread that
// started the program.
bool IEIsGUIThread();
