// CQelSceneChgNotifyMsgThread.cpp - scene-detection start and progress,
// delivered to the host's target on the message thread.
#include "QelDvAviDecode.h"
#include "QelUtility.h"

CQelSceneChgNotifyMsgThread::CQelSceneChgNotifyMsgThread(ISceneChgNotify* target) : m_pTarget(target) {}

CQelSceneChgNotifyMsgThread::~CQelSceneChgNotifyMsgThread() {
  // The thread calls OnThreadMsg of this class: it must end first.
  EndThread();
}

void CQelSceneChgNotifyMsgThread::OnThreadMsg(uint32_t id, uint32_t /*param*/, void* pointer) {
  if (m_pTarget == nullptr || (id != SCENE_MSG_START && id != SCENE_MSG_PROGRESS)) return;
  // The value travels in the pointer argument; only its low 32 bits count.
  m_pTarget->Notify(id, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(pointer)));
}
