// The settings store: the app's settings file `vantle.json` and the one cached copy of the settings
// record that every part of the app asks for. Also the routine that writes the settings file and
// the local gate file `gate.json`.
//
// The file is the record's pretty JSON text (json::to_pretty_text: declaration order, absent
// optional sections left out, no line feed after the closing brace). Three secrets are protected
// at rest with the platform's per-user data protection (base/os/data_protection.h): `api_key` of
// `decider` and of `llm`, and `device_token` of `seat`. A protected value is written as
// "protected:" followed by the standard Base64 of the sealed bytes; an empty value stays empty. In
// memory the record always holds the plain values; a plain value found in a file (older files) is
// read as it is and written protected by the next save.
//
// Writes go through base::write_file_atomically: a temporary file of its own beside the target
// (never shared by two writes, also not by two saves at one moment), flushed to the disk, then
// renamed over the target, so a crash or power loss leaves the old file or the new one whole. Both
// files are private to the user (mode 0600; on Windows a DACL for the user and SYSTEM).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/os/data_protection.h"
#include "base/result.h"
#include "vantle/config/vantle_config.h"
#include "vantle/records/local_gate_file.h"

namespace selk::vantle {

inline constexpr std::string_view kProtectedPrefix = "protected:";

// Writes `config` to `path` as described above, creating missing folders. Fails, writing nothing,
// when a secret cannot be protected ("protecting the {decision-model API key | language-model API
// key | device token}: {reason}"); otherwise with the file layer's sentence ("{path}: {os error}").
// On failure the target keeps its previous content. Any thread; two writes of one file at once
// both complete, the later rename wins.
base::Status write_vantle_config(const std::string& path, const VantleConfig& config,
                                 const base::DataProtection& protection = base::user_data_protection());

// Writes `gate` to `path` as its pretty JSON text, the same way.
base::Status write_gate_file(const std::string& path, const GateFile& gate);

// One per settings file; the runtime makes it when it opens. Every method may be called from any
// thread at any time.
//
// The file is read once, by the first load (or the first save or update, which load first). What
// the first load finds:
//   - no file: the defaults; the file is not created until a save;
//   - the current layout: that record;
//   - the older layout: its migration; the old file is kept once as `vantle.json.v0` (never
//     replaced; the old plain secrets in it protected like the settings file's, or left out when
//     they cannot be), then the file is rewritten in the current layout (failures of both are
//     ignored: the file then migrates again at the next start);
//   - a file that cannot be used (no access, not UTF-8, not one JSON value, a current layout that
//     does not read as the record): the defaults, and `load_error` says why. The file stays as it
//     is until the next save, which first renames it aside to `vantle.json.unreadable` (or
//     `.unreadable-2`, `-3`, ..., never replacing an earlier one), so a write never destroys
//     settings that could not be read;
//   - a protected secret that does not unprotect (a file of another user or PC): that secret is
//     empty, `load_error` says which, and the file is set aside before the next save the same way.
// Later loads copy the cache and touch no file; changes made to the file meanwhile are not seen.
class VantleConfigStore {
 public:
  explicit VantleConfigStore(std::string path,
                             const base::DataProtection& protection = base::user_data_protection());
  VantleConfigStore(const VantleConfigStore&) = delete;
  VantleConfigStore& operator=(const VantleConfigStore&) = delete;

  const std::string& path() const { return path_; }

  // A copy of the current settings. Never fails.
  VantleConfig load();

  // Writes `config` with `version` 1 and makes it the cached copy; on failure returns the write's
  // error and the cache keeps the settings from before. Replaces whatever another thread saved
  // meanwhile: a change of some fields goes through `update` instead.
  base::Status save(const VantleConfig& config);

  // The one way to change some settings: takes the current settings, lets `change` edit them, then
  // saves them, all under one lock, so two updates at once (or an update and a save) never lose
  // each other's changes. When `change` fails, nothing is saved and its error is returned. Returns
  // the settings as saved. `change` must not call the store.
  base::Result<VantleConfig> update(const std::function<base::Status(VantleConfig&)>& change);

  // Why the first load could not use the file or one of its secrets; nullopt when it could, when
  // there was no file, or before the first load. The sentence starts with the file's path.
  std::optional<base::Error> load_error() const;

 private:
  void ensure_loaded_locked();
  void first_load_locked();
  base::Status write_locked(const VantleConfig& config);
  void note_problem(base::Error error);

  const std::string path_;
  const base::DataProtection& protection_;

  // Held across every write of the file and across a whole update, so writes never interleave and
  // a load -> change -> save is one step. Taken before cache_mutex_.
  std::mutex write_mutex_;
  // Guards cache_ and load_error_ (std::mutex). The first load holds it through reading, migrating
  // and rewriting; later loads only while they copy.
  mutable std::mutex cache_mutex_;
  std::optional<VantleConfig> cache_;
  std::optional<base::Error> load_error_;
  // The file found by the first load must be renamed aside before it is replaced. Set by the first
  // load, cleared by the write that sets the file aside; both hold write_mutex_.
  bool set_aside_before_write_ = false;
};

}  // namespace selk::vantle
