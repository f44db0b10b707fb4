// Reports of shader checks that refused a file, for the tests of the lines
// and rows that tell why.
#pragma once
#include <vector>

#include "host/window/video_check.h"

// A refusal with this verdict, its amount as a check gives it.
inline video_check_report refused_check(shader_verdict v) {
  video_check_report r;
  r.verdict = v;
  r.amount = v == shader_verdict::memory ? 512 : 20;
  return r;
}

// The refusals at this start that are no verdict on the file: no check
// could be made; a build measured on a crowded machine.
inline std::vector<video_check_report> unjudged_refusals() {
  video_check_report nocheck;
  nocheck.verdict = shader_verdict::report;
  nocheck.nocheck = true;
  video_check_report crowded;
  crowded.costly = true;
  crowded.build_seconds = 12.3;
  return {nocheck, crowded};
}
