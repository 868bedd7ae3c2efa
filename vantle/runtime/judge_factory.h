// How the runtime gets its judge. The settings decide which judge answers (a remote decision
// model, the on-device models, or none); the runtime only holds the result. The factory is the
// seam between the two: `build` makes the judge for a settings record on every reload, and
// `placeholder` the judge used before the first reload and when the judge slot cannot be read.
// What the runtime asks of a judge besides a decision is the judge's own (runtime_judge.h).
//
// The app gives the runtime its own judge (`vantle_judge_factory`); tests of the runtime alone
// take the inert factory of vantle/runtime/testing. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "vantle/judge/runtime_judge.h"

namespace selk::vantle {

struct JudgeServices;
struct VantleConfig;

using JudgeHandle = std::shared_ptr<RuntimeJudge>;

// Both members must be given: a factory has no empty form.
struct JudgeFactory {
  using Build = std::function<JudgeHandle(const VantleConfig& config, const std::string& data_dir)>;
  using Placeholder = std::function<JudgeHandle()>;

  JudgeFactory(Build build, Placeholder placeholder)
      : build(std::move(build)), placeholder(std::move(placeholder)) {}

  // The judge for these settings and the app-data folder. Never null; never fails (a judge that
  // cannot be built is one that says why when asked).
  Build build;
  // The judge with neither client.
  Placeholder placeholder;
};

// Whether two settings records build the same judge: equal in everything `build_judge` reads (the
// decider, the language model and its mode, `allow_message`, the seat, and whether the household
// delivered the decider).
bool same_judge_settings(const VantleConfig& a, const VantleConfig& b);

// The app's judge: `build_judge` on every reload, `judge_with_decider` with neither client as the
// placeholder; with the system's services, or with `services` (vantle_judge.h; tests give fakes).
JudgeFactory vantle_judge_factory();
JudgeFactory vantle_judge_factory(const JudgeServices& services);

}  // namespace selk::vantle
