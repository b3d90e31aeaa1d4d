// SPDX-License-Identifier: MIT
#include "core/json_text.h"

#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fenlo {

namespace {

// Builds the document from the parser's events. nlohmann's own builder adds
// each member of an ordered object through a search of the members before it,
// so an object of n members takes n²/2 key comparisons (16 s for a 1 MB answer
// of ~90 000 members); here each object keeps an index of its keys, and members
// are appended. As there, a repeated key keeps its first place and takes the
// last value.
// The check reads nlohmann::json's destructor, which gathers nested values in a
// vector before freeing them, as a throw from this class's implicit destructor;
// running out of memory there ends the program whatever we do.
// NOLINTNEXTLINE(bugprone-exception-escape)
class Builder final : public nlohmann::json_sax<Json> {
 public:
  Json take() { return std::move(root_); }

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    auto& members = static_cast<Members&>(open_.back().value->get_ref<Json::object_t&>());
    auto& index = open_.back().keys;
    const auto [at, added] = index.try_emplace(name, members.size());
    if (added) members.emplace_back(std::move(name), nullptr);
    member_ = &members[at->second].second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    throw e;
  }

 private:
  using Members = std::vector<std::pair<const std::string, Json>>;

  struct Open {
    Json* value;
    std::unordered_map<std::string, std::size_t> keys;  // objects only
  };

  // Where the next value goes: the root, the member just named, or the end of
  // the innermost open array. The places of open values stay put while
  // anything is added inside them.
  Json* put_place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    if (member_) {
      Json* place = std::exchange(member_, nullptr);
      *place = std::move(v);
      return place;
    }
    auto& items = open_.back().value->get_ref<Json::array_t&>();
    items.push_back(std::move(v));
    return &items.back();
  }

  bool put(Json&& v) {
    put_place(std::move(v));
    return true;
  }

  bool open(Json&& container) {
    if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      throw std::runtime_error("JSON nested too deeply");
    }
    Json* place = put_place(std::move(container));
    open_.push_back({place, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Open> open_;
  Json* member_ = nullptr;
};

static_assert(std::is_base_of_v<std::vector<std::pair<const std::string, Json>>, Json::object_t>,
              "members are appended to the ordered object's vector");

}  // namespace

Json decode_json(std::string_view text) {
  Builder builder;
  Json::sax_parse(text.begin(), text.end(), &builder);
  return builder.take();
}

}  // namespace fenlo
