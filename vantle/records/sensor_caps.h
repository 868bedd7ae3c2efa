// What the screen sensor can observe and the permission rows it reports, in the forms the monitor
// status and the household heartbeat carry.
//
// JSON values (keys in bytewise order):
//   SensorCaps      {focus, frames, keystrokes, text, text_events, url}, each true or false
//   PermissionItem  {detail, granted, id, label, required}; `detail` always written, also empty
//   a permission list: an array of items in the list's order
// Written directly as text the keys come in field order. Writing cannot fail. Plain values; any
// thread.
#pragma once

#include <string>
#include <vector>

#include "base/codec.h"
#include "base/json.h"

namespace selk::vantle {

struct SensorCaps {
  bool focus = false;        // the foreground window and program
  bool url = false;          // the browser's address
  bool text = false;         // the text on screen
  bool frames = false;       // screen images
  bool keystrokes = false;   // typed keys
  bool text_events = false;  // notice of text changes as they happen

  friend bool operator==(const SensorCaps&, const SensorCaps&) = default;
};

// One permission the sensor needs or uses.
struct PermissionItem {
  std::string id;
  std::string label;
  bool granted = false;
  bool required = false;
  std::string detail;

  friend bool operator==(const PermissionItem&, const PermissionItem&) = default;
};

base::json::Value sensor_caps_to_value(const SensorCaps& caps);
base::json::Value permission_item_to_value(const PermissionItem& item);
base::json::Value permission_list_to_value(const std::vector<PermissionItem>& items);

constexpr auto json_record(base::json::Tag<SensorCaps>) {
  using namespace base::json;
  return record<SensorCaps>(
      "SensorCaps", defaulted("focus", &SensorCaps::focus), defaulted("url", &SensorCaps::url),
      defaulted("text", &SensorCaps::text), defaulted("frames", &SensorCaps::frames),
      defaulted("keystrokes", &SensorCaps::keystrokes), defaulted("text_events", &SensorCaps::text_events));
}

constexpr auto json_record(base::json::Tag<PermissionItem>) {
  using namespace base::json;
  return record<PermissionItem>(
      "PermissionItem", defaulted("id", &PermissionItem::id), defaulted("label", &PermissionItem::label),
      defaulted("granted", &PermissionItem::granted), defaulted("required", &PermissionItem::required),
      defaulted("detail", &PermissionItem::detail));
}

}  // namespace selk::vantle
