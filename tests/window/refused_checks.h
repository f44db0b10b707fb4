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

// Every reason a refusal can give, with figures as wide as the budgets'
// (a build's near the check's CPU budget, or over its memory bound): the
// verdicts kept for the file, and those of this start only.
inline std::vector<video_check_report> every_refusal() {
  std::vector<video_check_report> all;
  for (shader_verdict v : {shader_verdict::memory, shader_verdict::time, shader_verdict::crash,
                           shader_verdict::build, shader_verdict::report, shader_verdict::freeze,
                           shader_verdict::crowded, shader_verdict::ended, shader_verdict::building})
    all.push_back(refused_check(v));
  struct flags {
    bool busy, lost_build, costly, kept;
    double build_seconds;
    int build_mb;
  };
  for (const flags& f : {flags{true, false, false, false, 0, 0}, flags{false, true, false, false, 0, 0},
                         flags{false, false, true, true, 29.9, 100}, flags{false, false, true, true, 0.5, 512}}) {
    video_check_report r = refused_check(shader_verdict::crowded);
    r.busy = f.busy;
    r.lost_build = f.lost_build;
    r.costly = f.costly;
    r.kept = f.kept;
    r.build_seconds = f.build_seconds;
    r.build_mb = f.build_mb;
    all.push_back(r);
  }
  for (const video_check_report& r : unjudged_refusals()) all.push_back(r);
  return all;
}
