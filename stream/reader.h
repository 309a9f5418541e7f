// TReader: reads the typed values written by TWriter. Every count and length is checked against
// the bytes that remain before anything is allocated, so a hostile file cannot ask for memory
// it does not hold. A pipe is read as it comes: what remains of it is unknown, so a count or a
// length is checked by reading ahead only as far as it needs (at most kMaxLookahead bytes).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace qf {

class TReader {
 public:
  static constexpr size_t kBufferSize = 2064;
  // The longest string a stream may hold: names and texts, far below it in any real file.
  static constexpr std::uint64_t kMaxStringBytes = std::uint64_t{64} << 20;
  // How far a count on a pipe may make the reader look ahead.
  static constexpr std::uint64_t kMaxLookahead = std::uint64_t{256} << 20;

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

  // Bytes left in the stream after the current position; for a pipe, the bytes read ahead.
  std::uint64_t BytesRemaining() const;

  // Raises "Stream read error" unless `count` elements of at least `minBytesEach` bytes
  // could still follow. A count of 0 or less always passes.
  void CheckCount(std::int64_t count, std::uint64_t minBytesEach);

  int FormatVersion() const { return formatVersion_; }
  void SetFormatVersion(int version) { formatVersion_ = version; }

 private:
  std::uint8_t GetByte();
  void GetBytes(char* out, size_t size);
  std::uint64_t GetLittleEndian(int bytes);
  std::int64_t ReadIntegerOfTag(std::uint8_t tag, bool allow64);
  bool Fill();
  // True when `size` more bytes can be read: known at once for a file, read ahead for a pipe.
  bool Available(std::uint64_t size);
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
