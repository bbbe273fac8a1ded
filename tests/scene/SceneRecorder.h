// SceneRecorder.h - a host's notification target that records every call of
// a scene detection, in order, with the thread it came on.
//
// Thread-safe: the library calls it from its notification, worker and
// watcher threads. A test waits for the end notifications with WaitForEnds
// and must keep the recorder alive until they have arrived.
#ifndef QEL_TESTS_SCENE_SCENE_RECORDER_H
#define QEL_TESTS_SCENE_SCENE_RECORDER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "QelDvAviDecode.h"

namespace qel::test {

class SceneRecorder : public ISceneChgNotify {
 public:
  struct Event {
    bool error;      // NotifyError, else Notify
    uint32_t id;     // message id, or the error kind
    uint32_t value;  // Notify's value
    std::thread::id thread;
  };

  // Called on the library's thread before a call is recorded (may be null):
  // a test stops or blocks a run from inside the notifications.
  std::function<void(const Event&)> onEvent;

  void Notify(unsigned int id, unsigned int value) override { Record(Event{false, id, value, {}}); }
  void NotifyError(unsigned int kind) override { Record(Event{true, kind, 0, {}}); }

  // True when at least `count` SCENE_MSG_END have arrived since the recorder
  // was made (Clear does not reset the count) in time: the time only bounds
  // a broken run, it measures nothing.
  bool WaitForEnds(size_t count = 1, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_ends >= count; });
  }
  size_t Ends() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ends;
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  // Forgets the recorded calls (not the count of ends).
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
  }

  // The values of the SCENE_MSG_PROGRESS calls, in order.
  std::vector<uint32_t> Progress() const {
    std::vector<uint32_t> values;
    for (const Event& e : Events()) {
      if (!e.error && e.id == SCENE_MSG_PROGRESS) values.push_back(e.value);
    }
    return values;
  }
  // The kinds of the NotifyError calls, in order.
  std::vector<uint32_t> Errors() const {
    std::vector<uint32_t> kinds;
    for (const Event& e : Events()) {
      if (e.error) kinds.push_back(e.id);
    }
    return kinds;
  }
  // The value of the last SCENE_MSG_END, or 0xFFFFFFFF without one.
  uint32_t Outcome() const {
    uint32_t outcome = 0xFFFFFFFFu;
    for (const Event& e : Events()) {
      if (!e.error && e.id == SCENE_MSG_END) outcome = e.value;
    }
    return outcome;
  }

 private:
  void Record(Event event) {
    event.thread = std::this_thread::get_id();
    if (onEvent) onEvent(event);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
    if (!event.error && event.id == SCENE_MSG_END) {
      ++m_ends;
      m_changed.notify_all();
    }
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Event> m_events;
  size_t m_ends = 0;
};

}  // namespace qel::test

#endif  // QEL_TESTS_SCENE_SCENE_RECORDER_H
