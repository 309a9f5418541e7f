/*
 * Writes and reads counted sequences: each writer emits the size as an Integer and then the
 * elements. Each reader gets its count from ReadCount, which turns non-positive counts into 0 and
 * checks the rest against the remaining bytes before any container is resized. The array readers
 * replace the target's contents, while ReadStringList appends to its list.
 */
#include "stream/sequences.h"

namespace qf {

size_t ReadCount(TReader& r, std::uint64_t minBytesEach) {
  const std::int32_t n = r.ReadInteger();
  if (n <= 0) return 0;
  r.CheckCount(n, minBytesEach);
  return static_cast<size_t>(n);
}

namespace {
std::int32_t CountOf(size_t size) {
  return static_cast<std::int32_t>(size);
}
}  // namespace

void WriteVariateArray(TWriter& w, const TVariateArray& a) {
  w.WriteInteger(CountOf(a.size()));
  for (double v : a) w.WriteFloat(v);
}

void ReadVariateArray(TReader& r, TVariateArray& a) {
  a.assign(ReadCount(r, kMinFloatBytes), 0.0);
  for (double& v : a) v = r.ReadFloat();
}

void WriteIntegerArray(TWriter& w, const TIntegerArray& a) {
  w.WriteInteger(CountOf(a.size()));
  for (auto v : a) w.WriteInteger(v);
}

void ReadIntegerArray(TReader& r, TIntegerArray& a) {
  a.assign(ReadCount(r, kMinIntegerBytes), 0);
  for (auto& v : a) v = r.ReadInteger();
}

void WriteBooleanArray(TWriter& w, const TBooleanArray& a) {
  w.WriteInteger(CountOf(a.size()));
  for (bool v : a) w.WriteBoolean(v);
}

void ReadBooleanArray(TReader& r, TBooleanArray& a) {
  a.assign(ReadCount(r, kMinBooleanBytes), false);
  // An index loop, because vector<bool> hands out proxy objects that a range-for auto& cannot bind
  // to.
  for (size_t i = 0; i < a.size(); ++i) a[i] = r.ReadBoolean();
}

void WriteStringArray(TWriter& w, const TStringArray& a) {
  w.WriteInteger(CountOf(a.size()));
  for (const auto& s : a) w.WriteString(s);
}

void ReadStringArray(TReader& r, TStringArray& a) {
  a.assign(ReadCount(r, kMinStringBytes), std::string());
  for (auto& s : a) s = r.ReadString();
}

void WriteVariateMatrix(TWriter& w, const TVariateMatrix& m) {
  w.WriteInteger(CountOf(m.size()));
  for (const auto& row : m) WriteVariateArray(w, row);
}

void ReadVariateMatrix(TReader& r, TVariateMatrix& m) {
  // Each row is checked at 2 bytes, the smallest encoding of its own count.
  m.assign(ReadCount(r, kMinArrayBytes), TVariateArray());
  for (auto& row : m) ReadVariateArray(r, row);
}

void WriteStringList(TWriter& w, const TStringList& list) {
  WriteStringArray(w, list);
}

void ReadStringList(TReader& r, TStringList& list) {
  const size_t n = ReadCount(r, kMinStringBytes);
  // Reserving for the existing entries plus n avoids regrowth while appending, and n has already
  // been checked against the remaining bytes.
  list.reserve(list.size() + n);
  for (size_t i = 0; i < n; ++i) list.push_back(r.ReadString());
}

}  // namespace qf
