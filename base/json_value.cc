#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "base/json.h"

namespace selk::base::json {

namespace {

// std::string_view's ordering is char_traits<char>::compare, which compares as unsigned bytes.
bool key_less(const Member& m, std::string_view key) { return std::string_view(m.key) < key; }

// Sorts members by key keeping the order of equal keys; small objects without the allocation
// std::stable_sort makes.
void sort_members(std::vector<Member>& m) {
  if (m.size() > 32) {
    std::stable_sort(m.begin(), m.end(), [](const Member& a, const Member& b) {
      return std::string_view(a.key) < std::string_view(b.key);
    });
    return;
  }
  for (size_t i = 1; i < m.size(); ++i) {
    if (!(std::string_view(m[i].key) < std::string_view(m[i - 1].key))) continue;
    Member moving = std::move(m[i]);
    size_t j = i;
    while (j > 0 && std::string_view(moving.key) < std::string_view(m[j - 1].key)) {
      m[j] = std::move(m[j - 1]);
      --j;
    }
    m[j] = std::move(moving);
  }
}

}  // namespace

Object Object::from_members(std::vector<Member> members) {
  bool sorted = true;
  bool unique = true;
  for (size_t i = 1; i < members.size(); ++i) {
    std::string_view a = members[i - 1].key, b = members[i].key;
    if (b < a) {
      sorted = false;
      break;
    }
    if (a == b) unique = false;
  }
  if (!sorted) {
    sort_members(members);
    unique = false;
  }
  if (!unique) {
    // Keep the last of each run of equal keys: the later occurrence counts.
    size_t out = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      if (out != i) members[out] = std::move(members[i]);
      ++out;
    }
    members.resize(out);
  }
  Object o;
  o.members_ = std::move(members);
  return o;
}

const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it == members_.end() || it->key != key) return nullptr;
  return &it->value;
}

Value* Object::find(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it == members_.end() || it->key != key) return nullptr;
  return &it->value;
}

Value& Object::set(std::string_view key, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return it->value;
  }
  it = members_.insert(it, Member{std::string(key), std::move(value)});
  return it->value;
}

bool Object::erase(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

Value::Value(double d) : u_(0) {
  if (std::isfinite(d)) {
    kind_ = Kind::kDouble;
    d_ = d;
  }
}

void Value::wrong_kind() {
  assert(false && "json::Value accessed as the wrong kind");
  std::abort();
}

void Value::copy_from(const Value& other) {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::kString:
      new (&s_) std::string(other.s_);
      break;
    case Kind::kArray:
      new (&a_) Array(other.a_);
      break;
    case Kind::kObject:
      new (&o_) Object(other.o_);
      break;
    default:
      u_ = other.u_;
      break;
  }
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.b_ == b.b_;
    case Kind::kUint:
      return a.u_ == b.u_;
    case Kind::kInt:
      return a.i_ == b.i_;
    case Kind::kDouble:
      return a.d_ == b.d_;
    case Kind::kString:
      return a.s_ == b.s_;
    case Kind::kArray:
      return a.a_ == b.a_;
    case Kind::kObject:
      return a.o_ == b.o_;
  }
  return false;
}

double Value::as_double() const {
  switch (kind()) {
    case Kind::kUint:
      return static_cast<double>(as_uint());
    case Kind::kInt:
      return static_cast<double>(as_int());
    default:
      return check(Kind::kDouble).d_;
  }
}

const Value* Value::find(std::string_view key) const {
  const Object* o = object_if();
  return o ? o->find(key) : nullptr;
}

const Value* Value::pointer(std::string_view path) const {
  const Value* at = this;
  if (path.empty()) return at;
  if (path[0] != '/') return nullptr;
  size_t pos = 1;
  while (true) {
    size_t end = path.find('/', pos);
    std::string_view raw =
        path.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    std::string token;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[i + 1] == '0' ? '~' : '/';
        ++i;
      } else if (raw[i] == '~') {
        return nullptr;
      } else {
        token += raw[i];
      }
    }
    if (const Object* o = at->object_if()) {
      at = o->find(token);
    } else if (const Array* a = at->array_if()) {
      // Array indices: decimal digits without a leading zero (except "0" itself).
      if (token.empty() || token.size() > 19 || (token.size() > 1 && token[0] == '0')) return nullptr;
      uint64_t index = 0;
      for (char c : token) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + static_cast<uint64_t>(c - '0');
      }
      at = index < a->size() ? &(*a)[index] : nullptr;
    } else {
      return nullptr;
    }
    if (!at) return nullptr;
    if (end == std::string_view::npos) return at;
    pos = end + 1;
  }
}

Value& Value::operator[](std::string_view key) {
  if (is_null()) *this = Value(Object{});
  Object& o = as_object();
  if (Value* v = o.find(key)) return *v;
  return o.set(key, Value());
}

void Value::push_back(Value v) {
  if (is_null()) *this = Value(Array{});
  as_array().push_back(std::move(v));
}

}  // namespace selk::base::json
