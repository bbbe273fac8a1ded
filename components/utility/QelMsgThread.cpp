// QelMsgThread.cpp - a thread that delivers posted messages in order.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "QelUtility.h"

// Shared by the posting threads and the message thread; every field is
// guarded by mutex.
struct QelMsgThread::Queue {
  struct Message {
    uint32_t id;
    uint32_t param;
    void* pointer;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Message> messages;
  bool quitPosted = false;  // MSG_THREAD_QUIT is queued: nothing more is accepted
  bool ending = false;      // the owner is being destroyed: end once the queue is empty
};

QelMsgThread::QelMsgThread() : m_hThread(nullptr), m_pQueue(nullptr), m_apartment(COINIT_APARTMENTTHREADED) {}

QelMsgThread::~QelMsgThread() { EndThread(); }

uint32_t QelMsgThread::CreateThread(tagCOINIT apartment) {
  if (m_hThread != nullptr) return 0;
  m_pQueue = new (std::nothrow) Queue;
  if (m_pQueue == nullptr) return 0;
  m_apartment = apartment;
  const uintptr_t thread = _beginthreadex(nullptr, 0, ThreadProc, this, 0, nullptr);
  if (thread == 0) {
    delete m_pQueue;
    m_pQueue = nullptr;
    return 0;
  }
  m_hThread = reinterpret_cast<HANDLE>(thread);
  return 1;
}

bool QelMsgThread::PutThreadMsg(uint32_t id, uint32_t param, void* pointer, QelEvent* event) {
  if (m_pQueue == nullptr || event != nullptr) return false;
  std::lock_guard<std::mutex> lock(m_pQueue->mutex);
  if (m_pQueue->quitPosted || m_pQueue->ending) return false;
  try {
    m_pQueue->messages.push_back(Queue::Message{id, param, pointer});
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (id == MSG_THREAD_QUIT) m_pQueue->quitPosted = true;
  m_pQueue->changed.notify_one();
  return true;
}

void QelMsgThread::EndThread() {
  if (m_hThread == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(m_pQueue->mutex);
    m_pQueue->ending = true;
    m_pQueue->changed.notify_one();
  }
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  delete m_pQueue;
  m_pQueue = nullptr;
}

unsigned __stdcall QelMsgThread::ThreadProc(void* self) {
  QelMsgThread* owner = static_cast<QelMsgThread*>(self);
  Queue* queue = owner->m_pQueue;
#if defined(_WIN32)
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, owner->m_apartment));
#endif
  for (;;) {
    Queue::Message message;
    {
      std::unique_lock<std::mutex> lock(queue->mutex);
      queue->changed.wait(lock, [queue] { return !queue->messages.empty() || queue->ending; });
      if (queue->messages.empty()) break;  // ending, and everything delivered
      message = queue->messages.front();
      queue->messages.pop_front();
    }
    if (message.id == MSG_THREAD_QUIT) break;
    try {
      owner->OnThreadMsg(message.id, message.param, message.pointer);
    } catch (...) {
      // A receiver's exception must not end the process; the message counts
      // as delivered.
    }
  }
#if defined(_WIN32)
  if (com) CoUninitialize();
#endif
  return 0;
}
