#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "protocol/marshal.h"

/// \file
/// Lets a record list its fields once, for both directions:
///
///     struct Sample : core::Record<Sample, Head> {
///       static void fields(auto& self, auto& wire) { wire(self.id, self.name).blob(self.data).optional(self.tags); }
///       ...
///     };
///
/// An integer travels in its own width, a string as a varstr, a vector as a 32-bit count and its elements.

namespace vantry::core {

class FieldWriter {
 public:
  explicit FieldWriter(Pack& pack) : pack_(pack) {}

  FieldWriter& operator()(const auto&... fields) {
    (write(fields), ...);
    return *this;
  }

  FieldWriter& blob(const std::string& field) {
    pack_.push_blob(field);
    return *this;
  }

  /// An optional field is always written.
  FieldWriter& optional(const auto& field) { return (*this)(field); }

 private:
  void write(uint8_t value) { pack_.push_uint8(value); }
  void write(uint32_t value) { pack_.push_uint32(value); }
  void write(uint64_t value) { pack_.push_uint64(value); }
  void write(const std::string& text) { pack_.push_varstr(text); }
  void write(const Marshallable& record) { record.marshal(pack_); }

  template <typename Element>
  void write(const std::vector<Element>& list) {
    pack_.push_uint32(static_cast<uint32_t>(list.size()));
    for (const Element& element : list) write(element);
  }

  Pack& pack_;
};

class FieldReader {
 public:
  explicit FieldReader(Unpack& unpack) : unpack_(unpack) {}

  FieldReader& operator()(auto&... fields) {
    (read(fields), ...);
    return *this;
  }

  FieldReader& blob(std::string& field) {
    unpack_.pop_blob(field);
    return *this;
  }

  /// An optional field keeps its value when no byte is left.
  FieldReader& optional(auto& field) { return unpack_.size() == 0 ? *this : (*this)(field); }

 private:
  void read(uint8_t& value) { value = unpack_.pop_uint8(); }
  void read(uint32_t& value) { value = unpack_.pop_uint32(); }
  void read(uint64_t& value) { value = unpack_.pop_uint64(); }
  void read(std::string& text) { unpack_.pop_varstr(text); }
  void read(Marshallable& record) { record.unmarshal(unpack_); }

  /// The count comes from the peer, so nothing is reserved by it.
  template <typename Element>
  void read(std::vector<Element>& list) {
    for (uint32_t left = unpack_.pop_uint32(); left > 0; --left) {
      Element element{};
      read(element);
      list.push_back(std::move(element));
    }
  }

  Unpack& unpack_;
};

/// Implements `Marshallable` for `Self`: the fields of `Base` first, then those that `Self::fields` lists.
template <typename Self, typename Base = Marshallable>
struct Record : Base {
  /// For a record that adds nothing to its base.
  static void fields(auto& /*self*/, auto& /*wire*/) {}

  void marshal(Pack& pack) const override {
    if constexpr (!std::is_abstract_v<Base>) Base::marshal(pack);
    FieldWriter wire(pack);
    Self::fields(static_cast<const Self&>(*this), wire);
  }

  void unmarshal(Unpack& unpack) override {
    if constexpr (!std::is_abstract_v<Base>) Base::unmarshal(unpack);
    FieldReader wire(unpack);
    Self::fields(static_cast<Self&>(*this), wire);
  }
};

}  // namespace vantry::core
