// TWriter: writes the typed values of a persisted section (integers, extended floats, strings,
// Booleans) to a byte stream. The order of the values is the whole format.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

namespace qf {

class TWriter {
 public:
  static constexpr size_t kBufferSize = 2064;

  // `formatVersion` is the version of the file being written, for sections whose layout
  // depends on it.
  explicit TWriter(std::ostream& stream, int formatVersion = 0);
  ~TWriter();  // flushes
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  void WriteInteger(std::int32_t value);    // narrowest of tags 2, 3, 4
  void WriteFloat(double value);            // tag 5, 80-bit extended
  void WriteString(std::string_view utf8);  // tag 6/12 for ASCII, tag 20 otherwise
  void WriteBoolean(bool value);            // tag 9 or 8

  // Hands buffered bytes to the stream; errors of the stream are the stream's own.
  void Flush();

  int FormatVersion() const { return formatVersion_; }
  void SetFormatVersion(int version) { formatVersion_ = version; }

 private:
  void PutByte(std::uint8_t byte);
  void PutBytes(const void* data, size_t size);
  void PutLittleEndian(std::uint64_t value, int bytes);

  std::ostream& stream_;
  std::vector<char> buffer_;
  int formatVersion_;
};

}  // namespace qf
