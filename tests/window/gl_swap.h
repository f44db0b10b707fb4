// Puts a function of the test's own in place of one of epoxy's GL entry
// points for one scope. The entry point must have been called before, so
// that epoxy's pointer holds the driver's function and not its resolver
// (which would put the driver's function back).
#pragma once

template <typename Fn>
class gl_swap {
 public:
  gl_swap(Fn* slot, Fn with) : slot_(slot), saved_(*slot) { *slot = with; }
  ~gl_swap() { *slot_ = saved_; }
  gl_swap(const gl_swap&) = delete;
  gl_swap& operator=(const gl_swap&) = delete;

 private:
  Fn* slot_;
  Fn saved_;
};
