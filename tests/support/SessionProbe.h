#pragma once
// The tests' seam into a session (core/Session.h): the parts a test must drive by hand (the
// hand-off the polling thread would fill, the pipeline's series, the logs' remembered state, the
// port, the polling thread). Only tests include this; the programs reach the session through its roles.

#include "core/Session.h"
#include "link/ComThread.h"

namespace kavrel::core {

class TSessionProbe {
 public:
  static link::THandOff& HandOff(TSession& s) { return s.m_handOff; }
  static link::TLinePort& Port(TSession& s) { return s.m_port; }
  static TSamplePipeline& Pipeline(TSession& s) { return s.m_pipeline; }
  static record::TStatusLog& StatusLogFile(TSession& s) { return s.m_statusLog; }
  static record::TErrorLog& ErrorLogFile(TSession& s) { return s.m_errorLog; }
  static sky::THorizonLine& HorizonLine(TSession& s) { return s.m_settings.horizonLine; }
  // The polling thread; null before Start and after Stop.
  static const link::TComThread* PollingThread(const TSession& s) { return s.m_thread.get(); }
};

}  // namespace kavrel::core
