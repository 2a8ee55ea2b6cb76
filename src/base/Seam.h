#pragma once
// Pause points at the places where the polling thread and the owner's dispatch meet. In the program
// they compile to nothing. The free-running concurrency test builds the polling thread and the
// dispatch again with KAVREL_TEST_SEAMS defined and supplies AtSeam, which counts each passage and
// may sleep there, so that every order of the two threads' steps comes up often.

namespace kavrel::base {

enum class TSeam {
  // Polling thread.
  CycleBegun,          // the cycle count has just moved on
  AnswerStored,        // an answer has just gone into its pair
  ScreenLeftOut,       // the previous screen was still waiting and has just been withdrawn
  ScreenCaptureBegun,  // the new capture starts
  ScreenValueStored,   // a value read off the screen has just gone into its pair
  ScreenPublishing,    // the screen's values are stored, the screen is not yet published
  ScreenPublished,
  // Owner's dispatch.
  TickBegun,
  CycleRead,  // the tick has read the cycle count, not yet the waiting screen
  StepDone,   // between two steps of the tick
  TickEnded,
  Count
};

#ifdef KAVREL_TEST_SEAMS
void AtSeam(TSeam seam);
#define KAVREL_SEAM(name) ::kavrel::base::AtSeam(::kavrel::base::TSeam::name)
#else
#define KAVREL_SEAM(name) static_cast<void>(0)
#endif

}  // namespace kavrel::base
