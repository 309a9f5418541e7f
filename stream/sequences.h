// Counted sequences on the typed value stream: an Integer count, then the elements. Shared by
// every persisted class. Reading checks each count against the bytes that remain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {

using TVariateArray = std::vector<double>;
using TIntegerArray = std::vector<std::int32_t>;
using TBooleanArray = std::vector<bool>;
using TStringArray = std::vector<std::string>;
using TVariateMatrix = std::vector<TVariateArray>;
using TStringList = std::vector<std::string>;

// Smallest encoded size of each element kind, for the count checks.
inline constexpr std::uint64_t kMinFloatBytes = 2;  // an integer may stand for a float
inline constexpr std::uint64_t kMinIntegerBytes = 2;
inline constexpr std::uint64_t kMinBooleanBytes = 1;
inline constexpr std::uint64_t kMinStringBytes = 2;
inline constexpr std::uint64_t kMinArrayBytes = 2;  // an owned-array entry or a row count

void WriteVariateArray(TWriter& w, const TVariateArray& a);
void ReadVariateArray(TReader& r, TVariateArray& a);
void WriteIntegerArray(TWriter& w, const TIntegerArray& a);
void ReadIntegerArray(TReader& r, TIntegerArray& a);
void WriteBooleanArray(TWriter& w, const TBooleanArray& a);
void ReadBooleanArray(TReader& r, TBooleanArray& a);
void WriteStringArray(TWriter& w, const TStringArray& a);
void ReadStringArray(TReader& r, TStringArray& a);
void WriteVariateMatrix(TWriter& w, const TVariateMatrix& m);
void ReadVariateMatrix(TReader& r, TVariateMatrix& m);

// Appends to `list`; a count of 0 or less leaves it unchanged.
void WriteStringList(TWriter& w, const TStringList& list);
void ReadStringList(TReader& r, TStringList& list);

// Reads a count of the stream's sequences, checked against the remaining bytes; 0 for <= 0.
size_t ReadCount(TReader& r, std::uint64_t minBytesEach);

// Owned-object arrays: count, then per entry 1 and the object's section, or 0 when empty.
template <class T, class SaveFn>
void WriteOwnedArray(TWriter& w, const std::vector<std::unique_ptr<T>>& items, SaveFn save) {
  w.WriteInteger(static_cast<std::int32_t>(items.size()));
  for (const auto& item : items) {
    w.WriteInteger(item ? 1 : 0);
    if (item) save(w, *item);
  }
}

// Entries beyond the new count are freed; present entries are reloaded in place with
// `load(reader, object)`, missing ones made with `create(reader)`; empty entries are freed.
template <class T, class LoadFn, class CreateFn>
void ReadOwnedArray(TReader& r, std::vector<std::unique_ptr<T>>& items, LoadFn load, CreateFn create) {
  const size_t n = ReadCount(r, kMinArrayBytes);
  items.resize(n);
  for (auto& item : items) {
    if (r.ReadInteger() == 1) {
      if (item) {
        load(r, *item);
      } else {
        item = create(r);
      }
    } else {
      item.reset();
    }
  }
}

}  // namespace qf
