/*
 * Tests the two time-server outputs: the chrony socket datagram and the ntpd shared-memory
 * segment, both alone and behind TTimeServerOutputs. TTimeServerOutputs takes a socket path and a
 * unit, turns each Send of system time, offset, leap and precision into writes to its outputs, and
 * keeps a per-output state (Up, Samples, Text) that feeds Summary, the health details and the
 * metrics gauges. The tests use real sockets and System V segments, so each one cleans up its
 * temporary folder or removes its segment.
 */
#include "net/TimeServerOutputs.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/LinkHealth.h"
#include "net/Metrics.h"
#include "support/ChronyListener.h"

namespace kavrel::net {
namespace {

using test::TempSocketPath;
using Listener = test::TChronyListener;

TEST(ChronySock, DatagramHasChronysLayout) {
  // struct sock_sample { struct timeval tv; double offset; int pulse; int leap; int _pad; int magic; }
  EXPECT_EQ(offsetof(TChronySockSample, tv), 0u);
  EXPECT_EQ(offsetof(TChronySockSample, offset), sizeof(timeval));
  // Fields sit one after another: the 8-byte offset, then pulse at +8, leap at +12 and a padding
  // int at +16, so magic lands at +20.
  EXPECT_EQ(offsetof(TChronySockSample, pulse), sizeof(timeval) + 8);
  EXPECT_EQ(offsetof(TChronySockSample, leap), sizeof(timeval) + 12);
  EXPECT_EQ(offsetof(TChronySockSample, magic), sizeof(timeval) + 20);

  const std::string path = TempSocketPath();
  Listener chronyd(path);
  TChronySock sock(path);
  // 1797476410.020000000 s plus 123456789 ns is 1797476410.143456789 s. The microsecond field
  // truncates this to 143456.
  const TSendOutcome sent = sock.Send(1797476410'020000000LL + 123456789, -0.0042, 1);
  ASSERT_EQ(sent.Result, TSendResult::Sent) << sent.Error;
  EXPECT_EQ(sent.Errno, 0);
  unsigned char buffer[128];
  ASSERT_EQ(chronyd.Receive(buffer, sizeof buffer), static_cast<ssize_t>(sizeof(TChronySockSample)));
  TChronySockSample got{};
  std::memcpy(&got, buffer, sizeof got);
  EXPECT_EQ(got.tv.tv_sec, 1797476410);
  EXPECT_EQ(got.tv.tv_usec, 143456);
  EXPECT_DOUBLE_EQ(got.offset, -0.0042);
  EXPECT_EQ(got.pulse, 0);
  EXPECT_EQ(got.leap, 1);
  EXPECT_EQ(got.magic, 0x534f434b);
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

TEST(ChronySock, MissingSocketIsRetriedUntilChronydComes) {
  const std::string path = TempSocketPath();
  // The outcome itself carries the system's reason.
  const TSendOutcome missing = TChronySock(path).Send(1797476410'000000000LL, 0.001, 0);
  EXPECT_EQ(missing.Result, TSendResult::NoListener);
  EXPECT_EQ(missing.Errno, ENOENT);
  EXPECT_EQ(missing.Error, std::strerror(ENOENT));
  // Unit -1 gives no shared-memory output here: only the chrony state is listed.
  TTimeServerOutputs outputs({path, -1});
  // The last field, 10000000 ns (0.01 s), is the precision that PrecisionOf turns into -6.
  outputs.Send({1797476410'000000000LL, 0.001, 0, 10000000});
  ASSERT_EQ(outputs.States().size(), 1u);
  EXPECT_FALSE(outputs.States()[0].Up);
  EXPECT_NE(outputs.States()[0].Text.find("waiting for chronyd"), std::string::npos);
  EXPECT_NE(outputs.Summary().find("chrony " + path + ": waiting for chronyd"), std::string::npos);
  // The health indicator's details carry it; the lamp does not change for it.
  link::TLinkHealth health;
  const link::THealthView before = health.View();
  health.TimeServer(outputs.Summary());
  EXPECT_NE(health.View().details.find("Time server: chrony " + path + ": waiting for chronyd"), std::string::npos);
  // A missing chronyd is text in the details only.
  EXPECT_EQ(health.View().lamp, before.lamp);
  {
    Listener chronyd(path);
    // Once a listener is bound, the same outputs object connects on the next Send with no reset.
    outputs.Send({1797476420'000000000LL, 0.002, 0, 10000000});
    EXPECT_TRUE(outputs.States()[0].Up);
    EXPECT_EQ(outputs.States()[0].Samples, 1u);
    unsigned char buffer[128];
    EXPECT_GT(chronyd.Receive(buffer, sizeof buffer), 0);
  }
  // chronyd gone again: waiting, the count kept.
  outputs.Send({1797476430'000000000LL, 0.002, 0, 10000000});
  EXPECT_FALSE(outputs.States()[0].Up);
  EXPECT_EQ(outputs.States()[0].Samples, 1u);

  TMetrics metrics;
  std::vector<TMetrics::TTimeServerGauge> gauges;
  for (const auto& s : outputs.States()) gauges.push_back({s.Output, s.Target, s.Up, s.Samples});
  metrics.SetTimeServer(gauges);
  const std::string page = metrics.Render();
  // The chrony output is labelled with an empty unit.
  EXPECT_NE(page.find("kavrel_time_server_up{unit=\"\",output=\"chrony\",target=\"" + path + "\"} 0"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("kavrel_time_server_samples_total{unit=\"\",output=\"chrony\",target=\"" + path + "\"} 1"),
            std::string::npos);
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

TEST(NtpShm, ModesFollowTheUnitConvention) {
  EXPECT_EQ(NtpShmMode(0), 0600);
  // Units 0 and 1 get owner-only access; every unit from 2 up is open to all.
  EXPECT_EQ(NtpShmMode(1), 0600);
  EXPECT_EQ(NtpShmMode(2), 0666);
  EXPECT_EQ(NtpShmMode(200), 0666);
  // The exponent is rounded up: log2(0.010) is about -6.64, giving -6. An exact power such as 2^-7
  // stays -7, and a zero precision falls back to -1.
  EXPECT_EQ(PrecisionOf(0.010), -6);
  EXPECT_EQ(PrecisionOf(0.0078125), -7);
  EXPECT_EQ(PrecisionOf(0), -1);
}

// A unit no time server here uses; the segment is removed at the end.
TEST(NtpShm, SampleWrittenWithTheCountValidProtocol) {
  // The unit depends on the process id, so parallel test runs are unlikely to share a segment.
  const int unit = 200 + static_cast<int>(::getpid() % 50);
  TNtpShm shm(unit);
  const TShmOutcome attached = shm.Attach();
  ASSERT_TRUE(attached.Ok) << attached.Error;
  shmid_ds info{};
  ASSERT_EQ(::shmctl(shm.Id(), IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_perm.__key, 0x4e545030 + unit);
  // Unit 200 is at least 2, so the mode is 0666.
  EXPECT_EQ(info.shm_perm.mode & 0777, 0666u);
  EXPECT_EQ(info.shm_segsz, sizeof(TNtpShmTime));

  const std::int64_t systemNs = 1797476409'024000000LL;
  const std::int64_t referenceNs = 1797476409'020000000LL;
  // The reference time fills the clockTimeStamp fields and the system time fills the
  // receiveTimeStamp fields.
  ASSERT_TRUE(shm.Write(referenceNs, systemNs, 1, -7).Ok);
  // Read as ntpd's SHM driver does (mode 1): count, fields, count again, valid.
  auto* seen = static_cast<const TNtpShmTime*>(::shmat(shm.Id(), nullptr, SHM_RDONLY));
  ASSERT_NE(seen, reinterpret_cast<void*>(-1));
  const int count = seen->count;
  EXPECT_EQ(seen->mode, 1);
  EXPECT_EQ(seen->valid, 1);
  // Between writes the count is even; each Write advances it by two.
  EXPECT_EQ(count % 2, 0);
  EXPECT_EQ(seen->clockTimeStampSec, 1797476409);
  EXPECT_EQ(seen->clockTimeStampUSec, 20000);
  EXPECT_EQ(seen->clockTimeStampNSec, 20000000u);
  EXPECT_EQ(seen->receiveTimeStampSec, 1797476409);
  EXPECT_EQ(seen->receiveTimeStampUSec, 24000);
  EXPECT_EQ(seen->receiveTimeStampNSec, 24000000u);
  EXPECT_EQ(seen->leap, 1);
  EXPECT_EQ(seen->precision, -7);
  ASSERT_TRUE(shm.Write(referenceNs + 10'000000000LL, systemNs + 10'000000000LL, 0, -7).Ok);
  EXPECT_EQ(seen->count, count + 2);
  EXPECT_EQ(seen->clockTimeStampSec, 1797476419);
  ::shmdt(seen);
  ::shmctl(shm.Id(), IPC_RMID, nullptr);
}

TEST(NtpShm, OutputsWriteTheReferenceAsSystemPlusOffset) {
  const int unit = 150 + static_cast<int>(::getpid() % 50);
  TTimeServerOutputs outputs({"", unit});
  // The reference is system time plus offset: 1797476409.024 s minus 0.004 s gives 1797476409.020
  // s.
  outputs.Send({1797476409'024000000LL, -0.004, 0, 10000000});
  ASSERT_EQ(outputs.States().size(), 1u);
  EXPECT_TRUE(outputs.States()[0].Up) << outputs.States()[0].Text;
  const int id = ::shmget(0x4e545030 + unit, sizeof(TNtpShmTime), 0);
  ASSERT_GE(id, 0);
  auto* seen = static_cast<const TNtpShmTime*>(::shmat(id, nullptr, SHM_RDONLY));
  ASSERT_NE(seen, reinterpret_cast<void*>(-1));
  EXPECT_EQ(seen->clockTimeStampSec, 1797476409);
  EXPECT_EQ(seen->clockTimeStampNSec, 20000000u);
  EXPECT_EQ(seen->precision, -6);
  ::shmdt(seen);
  ::shmctl(id, IPC_RMID, nullptr);
}

}  // namespace
}  // namespace kavrel::net
