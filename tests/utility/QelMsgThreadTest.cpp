// Tests of the message threads: order of delivery, the quit message, the
// handle callers wait on, destruction while the thread runs, and the scene
// notification thread's calls on its target.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelUtility.h"

namespace {

// Posts messages to worker threads and checks what arrived, in which order and on which thread.
// RecordingThread hands each message as a Delivered to a Record, which lives longer than the
// thread object and can be read after it is destroyed. The usual course is CreateThread,
// PutThreadMsg, then QuitAndWait, and results are compared once the worker has ended. Other tests
// destroy the object without a quit message and expect the queue to be emptied first.
// RecordingTarget plays the same part for the scene notification thread.
struct Delivered {
  uint32_t id;
  uint32_t param;
  void* pointer;
  bool operator==(const Delivered& other) const {
    return id == other.id && param == other.param && pointer == other.pointer;
  }
};

// What a RecordingThread received; outlives the thread object. Optionally
// holds the first delivery until released.
class Record {
 public:
  // Returns a copy made under the lock, so the caller can go through it without holding the mutex.
  std::vector<Delivered> Received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
  }
  // Call this from the thread that posted, since the caller's own id counts as wrong. With nothing
  // recorded it returns true.
  bool AllOnOneOtherThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::thread::id& id : m_threads) {
      if (id != m_threads.front() || id == std::this_thread::get_id()) return false;
    }
    return true;
  }
  bool Delivering() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delivering;
  }
  // Takes no lock, so it has to be called before the worker is started; starting the thread then
  // makes the value visible to it.
  void HoldFirstDelivery() { m_hold = true; }
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_held is never cleared, so a call that comes after the first delivery returns at once.
    m_changed.wait(lock, [this] { return m_held; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing sets the hold again, so deliveries after the first go straight through.
    m_hold = false;
    m_changed.notify_all();
  }
  // The message is stored before the hold, so Received shows it while the worker is still stopped
  // here. Waiting gives up the mutex, which is what lets Release and Delivering get in.
  void Deliver(const Delivered& message) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_delivering = true;
    m_received.push_back(message);
    m_threads.push_back(std::this_thread::get_id());
    m_held = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_hold; });
    m_delivering = false;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Delivered> m_received;
  std::vector<std::thread::id> m_threads;
  bool m_hold = false;
  bool m_held = false;
  bool m_delivering = false;
};

class RecordingThread : public QelMsgThread {
 public:
  explicit RecordingThread(Record* record) : m_record(record) {}
  // The worker calls OnThreadMsg, which uses m_record, so it must have ended while this class is
  // still whole. Leaving this to the base destructor would be too late, as the override is gone by
  // then.
  ~RecordingThread() override { EndThread(); }

 protected:
  void OnThreadMsg(uint32_t id, uint32_t param, void* pointer) override {
    m_record->Deliver(Delivered{id, param, pointer});
  }

 private:
  Record* m_record;
};

// Turns a number into a message's pointer argument; the result is never dereferenced.
void* AsPointer(uintptr_t value) { return reinterpret_cast<void*>(value); }

// The teardown that the decoder performs: quit, wait, read the exit code.
void QuitAndWait(QelMsgThread* thread) {
  // A failing ASSERT leaves only this helper, and the calling test carries on.
  ASSERT_TRUE(thread->PutThreadMsg(MSG_THREAD_QUIT, 0, nullptr, nullptr));
  ASSERT_NE(thread->m_hThread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread->m_hThread, INFINITE), WAIT_OBJECT_0);
  // A start value other than 0 shows that the exit code was really written.
  DWORD code = 0xDEAD;
  EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
  EXPECT_EQ(code, 0u);
}

TEST(QelMsgThreadTest, DeliversInOrderOnItsOwnThreadUntilQuit) {
  Record record;
  RecordingThread thread(&record);
  EXPECT_EQ(thread.m_hThread, nullptr);
  EXPECT_FALSE(thread.PutThreadMsg(1, 0, nullptr, nullptr));  // no thread yet
  ASSERT_NE(thread.CreateThread(COINIT_APARTMENTTHREADED), 0u);
  EXPECT_EQ(thread.CreateThread(COINIT_APARTMENTTHREADED), 0u);  // one thread per object
  std::vector<Delivered> posted;
  for (uint32_t i = 0; i < 500; ++i) {
    // The parameter is unique to each message, so a lost, doubled or swapped one breaks the
    // comparison with the posted list.
    posted.push_back(Delivered{i % 7, i, AsPointer(i * 3)});
    ASSERT_TRUE(thread.PutThreadMsg(i % 7, i, AsPointer(i * 3), nullptr));
  }
  // The quit message queues behind the 500 others, so all of them are delivered before the thread
  // ends.
  QuitAndWait(&thread);
  EXPECT_EQ(record.Received(), posted);
  EXPECT_TRUE(record.AllOnOneOtherThread());
  // After the quit nothing is accepted, so nothing is silently lost.
  EXPECT_FALSE(thread.PutThreadMsg(1, 0, nullptr, nullptr));
  EXPECT_FALSE(thread.PutThreadMsg(MSG_THREAD_QUIT, 0, nullptr, nullptr));
}

TEST(QelMsgThreadTest, KeepsEachSendersOrder) {
  Record record;
  RecordingThread thread(&record);
  ASSERT_NE(thread.CreateThread(COINIT_MULTITHREADED), 0u);
  std::vector<std::thread> senders;
  for (uint32_t s = 0; s < 4; ++s) {
    // The sender number is captured by value because the loop changes s while the threads run.
    senders.emplace_back([&thread, s] {
      for (uint32_t i = 0; i < 200; ++i) EXPECT_TRUE(thread.PutThreadMsg(s, i, nullptr, nullptr));
    });
  }
  // All senders must be done before the quit message, after which their posts would be refused.
  for (std::thread& sender : senders) sender.join();
  QuitAndWait(&thread);
  const std::vector<Delivered> received = record.Received();
  ASSERT_EQ(received.size(), 800u);
  uint32_t next[4] = {};
  for (const Delivered& d : received) {
    ASSERT_LT(d.id, 4u);
    // Senders may interleave freely: (0,0), (2,0), (0,1) passes, while (0,1) before (0,0) fails.
    // The check on d.id above keeps the index inside next.
    EXPECT_EQ(d.param, next[d.id]++);
  }
}

TEST(QelMsgThreadTest, ReservedEventIsRefused) {
  Record record;
  RecordingThread thread(&record);
  ASSERT_NE(thread.CreateThread(COINIT_APARTMENTTHREADED), 0u);
  // This pointer does not lead to a QelEvent; being non-null must be enough for the refusal.
  EXPECT_FALSE(thread.PutThreadMsg(1, 0, nullptr, reinterpret_cast<QelEvent*>(&thread)));
  QuitAndWait(&thread);
  EXPECT_TRUE(record.Received().empty());
}

TEST(QelMsgThreadTest, DestroyingWhileRunningDeliversWhatIsQueuedAndEnds) {
  Record record;
  record.HoldFirstDelivery();
  auto* thread = new RecordingThread(&record);
  ASSERT_NE(thread->CreateThread(COINIT_APARTMENTTHREADED), 0u);
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(thread->PutThreadMsg(1, i, nullptr, nullptr));
  record.WaitUntilHeld();  // the thread is inside the first delivery
  // Deleting on this thread could block for ever: the destructor waits for the worker, and the
  // worker waits for the Release that follows here.
  std::thread destroyer([thread] { delete thread; });
  record.Release();
  destroyer.join();
  // The destructor waited for the thread, which delivered the queue first.
  EXPECT_FALSE(record.Delivering());
  const std::vector<Delivered> received = record.Received();
  ASSERT_EQ(received.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(received[i].param, i);
}

TEST(QelMsgThreadTest, DestroyingAnIdleThreadNeverHangs) {
  Record record;
  // Each round destroys the thread right after its start, perhaps before it first waits for a
  // message. With nothing posted, the destructor itself has to get the worker to end.
  for (int i = 0; i < 20; ++i) {
    RecordingThread thread(&record);
    ASSERT_NE(thread.CreateThread(COINIT_APARTMENTTHREADED), 0u);
  }
  RecordingThread neverStarted(&record);
  EXPECT_TRUE(record.Received().empty());
}

// ---------------------------------------------------------------------------
// The scene notification thread.
class RecordingTarget : public ISceneChgNotify {
 public:
  // Runs on the worker. The lists are public and read without the lock, so look at them only when
  // the thread object is gone.
  void Notify(unsigned int id, unsigned int value) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    calls.push_back({id, value});
    threads.push_back(std::this_thread::get_id());
  }
  void NotifyError(unsigned int kind) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    errors.push_back(kind);
  }
  std::vector<std::pair<unsigned, unsigned>> calls;
  std::vector<std::thread::id> threads;
  std::vector<unsigned> errors;

 private:
  std::mutex m_mutex;
};

TEST(CQelSceneChgNotifyMsgThreadTest, DeliversStartAndProgressToTheTarget) {
  RecordingTarget target;
  {
    // The inner block destroys the thread before the target is examined.
    CQelSceneChgNotifyMsgThread thread(&target);
    ASSERT_NE(thread.CreateThread(COINIT_APARTMENTTHREADED), 0u);
    EXPECT_TRUE(thread.PutThreadMsg(SCENE_MSG_START, 1, nullptr, nullptr));
    EXPECT_TRUE(thread.PutThreadMsg(SCENE_MSG_PROGRESS, 1, AsPointer(2500), nullptr));
    EXPECT_TRUE(thread.PutThreadMsg(SCENE_MSG_PROGRESS, 1, AsPointer(0xFFFFFFFFu), nullptr));
    // Only the low 32 bits of the pointer argument are the value.
    EXPECT_TRUE(thread.PutThreadMsg(SCENE_MSG_PROGRESS, 1, AsPointer(static_cast<uintptr_t>(-1) - 0xFFFFu), nullptr));
    // Messages that are not scene start or progress reach no one.
    EXPECT_TRUE(thread.PutThreadMsg(SCENE_MSG_END, 0, nullptr, nullptr));
    EXPECT_TRUE(thread.PutThreadMsg(9, 0, nullptr, nullptr));
    QuitAndWait(&thread);
  }
  // The posted parameter 1 is not passed on; the value comes from the pointer, hence 0 for the
  // start message's null. Minus one less 0xFFFF ends in 0xFFFF0000, the last value here.
  const std::vector<std::pair<unsigned, unsigned>> expected = {{SCENE_MSG_START, 0u},
                                                                {SCENE_MSG_PROGRESS, 2500u},
                                                                {SCENE_MSG_PROGRESS, 0xFFFFFFFFu},
                                                                {SCENE_MSG_PROGRESS, 0xFFFF0000u}};
  EXPECT_EQ(target.calls, expected);
  for (const std::thread::id& id : target.threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_TRUE(target.errors.empty());
}

TEST(CQelSceneChgNotifyMsgThreadTest, DestroyedWithoutQuitStillDeliversWhatWasPosted) {
  // As a replay does: post, then destroy without the quit message.
  RecordingTarget target;
  for (int run = 0; run < 10; ++run) {
    CQelSceneChgNotifyMsgThread thread(&target);
    ASSERT_NE(thread.CreateThread(COINIT_APARTMENTTHREADED), 0u);
    thread.PutThreadMsg(SCENE_MSG_START, 1, nullptr, nullptr);
    thread.PutThreadMsg(SCENE_MSG_PROGRESS, 1, AsPointer(10000), nullptr);
  }
  // Ten runs of two messages. Each destructor finishes before the next run begins, so start and
  // progress stay in adjacent pairs.
  ASSERT_EQ(target.calls.size(), 20u);
  for (size_t i = 0; i < target.calls.size(); i += 2) {
    EXPECT_EQ(target.calls[i], std::make_pair(unsigned(SCENE_MSG_START), 0u));
    EXPECT_EQ(target.calls[i + 1], std::make_pair(unsigned(SCENE_MSG_PROGRESS), 10000u));
  }
}

#if defined(_WIN32)
class ApartmentProbe : public QelMsgThread {
 public:
  ~ApartmentProbe() override { EndThread(); }
  APTTYPE type = APTTYPE_CURRENT;
  // Starting from a failure code, the test cannot pass if the message was never delivered.
  HRESULT result = E_FAIL;

 protected:
  void OnThreadMsg(uint32_t, uint32_t, void*) override {
    APTTYPEQUALIFIER qualifier;
    // Reports on the calling thread's apartment, so it has to be asked from inside a delivery.
    result = CoGetApartmentType(&type, &qualifier);
  }
};

TEST(QelMsgThreadTest, JoinsTheApartmentItWasGiven) {
  ApartmentProbe single;
  ASSERT_NE(single.CreateThread(COINIT_APARTMENTTHREADED), 0u);
  ASSERT_TRUE(single.PutThreadMsg(1, 0, nullptr, nullptr));
  // The probe's fields have no lock; waiting for the thread's end makes them ready to read.
  QuitAndWait(&single);
  EXPECT_EQ(single.result, S_OK);
  // The process's first single-threaded apartment is its main one.
  EXPECT_TRUE(single.type == APTTYPE_STA || single.type == APTTYPE_MAINSTA) << single.type;

  ApartmentProbe multi;
  ASSERT_NE(multi.CreateThread(COINIT_MULTITHREADED), 0u);
  ASSERT_TRUE(multi.PutThreadMsg(1, 0, nullptr, nullptr));
  QuitAndWait(&multi);
  EXPECT_EQ(multi.result, S_OK);
  EXPECT_EQ(multi.type, APTTYPE_MTA);
}
#endif

}  // namespace
