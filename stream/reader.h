// TReader: reads the typed values written by TWriter. Every count and length is checked against
// the bytes that remain before anything is allocated, so a hostile file cannot ask for memory
// it does not hold.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace qf {

class TReader {
 public:
  static constexpr size_t kBufferSize = 2064;

  explicit TReader(std::istream& stream, int formatVersion = 0);
  // Moves the stream back to just after the last byte consumed, so it can be handed on.
  ~TReader();
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  std::int32_t ReadInteger();  // tags 2, 3, 4
  double ReadFloat();          // tag 5, or an integer (tags 2, 3, 4, 19) converted
  std::string ReadString();    // tags 6, 12 (Windows-1252 if not ASCII), 18, 20; always UTF-8
  bool ReadBoolean();          // consumes one tag byte: 9 is true, anything else false

  // Tag of the next value without consuming it; raises "Stream read error" at the end.
  std::uint8_t PeekTag();

  // Bytes left in the stream after the current position.
  std::uint64_t BytesRemaining() const;

  // Raises "Stream read error" unless `count` elements of at least `minBytesEach` bytes
  // could still follow. A count of 0 or less always passes.
  void CheckCount(std::int64_t count, std::uint64_t minBytesEach) const;

  int FormatVersion() const { return formatVersion_; }
  void SetFormatVersion(int version) { formatVersion_ = version; }

 private:
  std::uint8_t GetByte();
  void GetBytes(char* out, size_t size);
  std::uint64_t GetLittleEndian(int bytes);
  std::int64_t ReadIntegerOfTag(std::uint8_t tag, bool allow64);
  bool Fill();
  // "Stream read error" naming where the data ended, or how many bytes were missing.
  [[noreturn]] void EndOfData() const;
  [[noreturn]] void TooFewBytes(std::uint64_t needed) const;

  std::istream& stream_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  std::uint64_t unbuffered_ = 0;  // bytes in the stream beyond the buffer
  std::streamoff consumedStart_ = 0;
  std::uint64_t consumed_ = 0;
  bool seekable_ = false;
  int formatVersion_;
};

}  // namespace qf
