/*
 * Creates or attaches the segment on the first Attach or Write and keeps it attached until
 * destruction. Each Write fills the whole record between fences, so a reader in another process
 * either sees one complete sample or sees the count change and drops what it read.
 */
#include "net/NtpShm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace kavrel::net {

int NtpShmMode(int unit) {
  return unit <= 1 ? 0600 : 0666;
}

// Rounds up and clamps to the field's range: 0.01 s gives log2 −6.64, so −6; 1e-12 s gives −39,
// held at −30; 5 s gives 3, held at −1. Zero, negative, NaN and infinite bounds all give −1.
int PrecisionOf(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return -1;
  const int p = static_cast<int>(std::ceil(std::log2(seconds)));
  return p < -30 ? -30 : (p > -1 ? -1 : p);
}

TNtpShm::~TNtpShm() {
  if (m_shm != nullptr) ::shmdt(m_shm);
}

TShmOutcome TNtpShm::Attach() {
  // Once attached, it returns success without another system call, so only the first Write pays
  // for shmget and shmat.
  if (m_shm != nullptr) return {};
  if (m_unit < 0 || m_unit > kNtpShmMaxUnit) return {false, 0, "unit out of range (0 to 255)"};
  // errno is copied first, before strerror or the string building can change it.
  auto failed = [](const char* call) {
    const int error = errno;
    return TShmOutcome{false, error, std::string(call) + ": " + std::strerror(error)};
  };
  const key_t key = static_cast<key_t>(kNtpShmKeyBase + m_unit);
  m_id = ::shmget(key, sizeof(TNtpShmTime), IPC_CREAT | NtpShmMode(m_unit));
  if (m_id < 0) return failed("shmget");
  void* at = ::shmat(m_id, nullptr, 0);
  // shmat reports failure as (void*)-1, not null. m_shm stays null, so the next Write tries to
  // attach again.
  if (at == reinterpret_cast<void*>(-1)) return failed("shmat");
  m_shm = static_cast<TNtpShmTime*>(at);
  return {};
}

TShmOutcome TNtpShm::Write(std::int64_t referenceNs, std::int64_t systemNs, int leap, int precision) {
  if (TShmOutcome attached = Attach(); !attached.Ok) return attached;
  TNtpShmTime* s = m_shm;
  // C++ division truncates toward zero, so a negative time is normalised to a positive remainder:
  // −1.5e9 ns becomes second −2 plus 500,000,000 ns.
  auto split = [](std::int64_t ns, time_t& sec, int& usec, unsigned& nsec) {
    std::int64_t whole = ns / 1000000000;
    std::int64_t rest = ns % 1000000000;
    if (rest < 0) {
      rest += 1000000000;
      --whole;
    }
    sec = static_cast<time_t>(whole);
    usec = static_cast<int>(rest / 1000);
    nsec = static_cast<unsigned>(rest);
  };
  // The readers live in other processes: full fences keep the stores in protocol order.
  s->mode = 1;
  // Valid is cleared before the count rises, so no reader takes the half-written fields as a
  // sample.
  s->valid = 0;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  s->count = s->count + 1;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  split(referenceNs, s->clockTimeStampSec, s->clockTimeStampUSec, s->clockTimeStampNSec);
  split(systemNs, s->receiveTimeStampSec, s->receiveTimeStampUSec, s->receiveTimeStampNSec);
  s->leap = leap;
  s->precision = precision;
  s->nsamples = 0;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // The second raise lets a reader that compares the count before and after its read detect a
  // write that overlapped it.
  s->count = s->count + 1;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  s->valid = 1;
  return {};
}

}  // namespace kavrel::net
