/*
 * Implements a buffered reader of tagged little-endian values over an std::istream. The
 * constructor measures how many bytes follow the start position; when the stream cannot seek, it
 * reads the stream whole instead. Either way BytesRemaining is known, so counts and lengths can be
 * refused before anything is allocated. GetByte is the one path that advances pos_ and consumed_,
 * refilling through Fill. The typed readers build on it, and the destructor uses consumed_ to put
 * the stream back.
 */
#include "stream/reader.h"

#include <limits>

#include "stream/errors.h"
#include "stream/extended_float.h"
#include "stream/tags.h"
#include "stream/text_encoding.h"

namespace qf {

TReader::TReader(std::istream& stream, int formatVersion)
    : stream_(stream), buffer_(kBufferSize), formatVersion_(formatVersion) {
  // Seeking to the end and back measures the rest of the stream; tellg gives -1 when no position
  // is available, which marks the stream as not seekable.
  const std::streampos start = stream_.tellg();
  if (start != std::streampos(-1)) {
    stream_.seekg(0, std::ios::end);
    const std::streampos end = stream_.tellg();
    stream_.seekg(start);
    if (end != std::streampos(-1) && stream_) {
      seekable_ = true;
      consumedStart_ = static_cast<std::streamoff>(start);
      unbuffered_ = end > start ? static_cast<std::uint64_t>(end - start) : 0;
    }
  }
  // Clears any failure bit the seek probe left, so the stream can still be read.
  stream_.clear();
  if (!seekable_) {
    // A pipe: read it whole so that the remaining byte count is known.
    std::string all((std::istreambuf_iterator<char>(stream_)), std::istreambuf_iterator<char>());
    buffer_.assign(all.begin(), all.end());
    len_ = buffer_.size();
  }
}

TReader::~TReader() {
  if (seekable_) {
    stream_.clear();
    // Returns the stream to the start offset plus the bytes handed out by GetByte, not to where
    // Fill stopped reading ahead; bytes only peeked are not counted.
    stream_.seekg(consumedStart_ + static_cast<std::streamoff>(consumed_));
  }
}

bool TReader::Fill() {
  // A pipe was read whole in the constructor, so there is never more to fetch.
  if (unbuffered_ == 0 || !seekable_) return false;
  const size_t want = static_cast<size_t>(std::min<std::uint64_t>(kBufferSize, unbuffered_));
  buffer_.resize(kBufferSize);
  stream_.read(buffer_.data(), static_cast<std::streamsize>(want));
  const auto got = static_cast<size_t>(stream_.gcount());
  pos_ = 0;
  len_ = got;
  // A short read means the stream ended early, so nothing beyond the buffer is counted any more
  // and BytesRemaining matches what can really be read.
  unbuffered_ = got < want ? 0 : unbuffered_ - got;
  return got > 0;
}

std::uint64_t TReader::BytesRemaining() const {
  return (len_ - pos_) + unbuffered_;
}

void TReader::EndOfData() const {
  throw EReadError(
      WithDetail(kStreamReadError, "the data end after " + std::to_string(consumed_) + " bytes"));
}

void TReader::TooFewBytes(std::uint64_t needed) const {
  throw EReadError(WithDetail(kStreamReadError, std::to_string(needed) + " bytes needed at byte " +
                                                    std::to_string(consumed_) + ", " +
                                                    std::to_string(BytesRemaining()) + " left"));
}

void TReader::CheckCount(std::int64_t count, std::uint64_t minBytesEach) const {
  if (count <= 0) return;
  const std::uint64_t each = minBytesEach == 0 ? 1 : minBytesEach;
  // Dividing the remaining bytes instead of multiplying count by size cannot overflow: with 10
  // bytes left and 2 bytes each, a count of 5 passes and 6 raises.
  if (static_cast<std::uint64_t>(count) > BytesRemaining() / each) {
    throw EReadError(WithDetail(kStreamReadError, "a count of " + std::to_string(count) + " at byte " +
                                                      std::to_string(consumed_) + " needs more than the " +
                                                      std::to_string(BytesRemaining()) + " bytes left"));
  }
}

std::uint8_t TReader::GetByte() {
  if (pos_ == len_ && !Fill()) EndOfData();
  ++consumed_;
  return static_cast<std::uint8_t>(buffer_[pos_++]);
}

std::uint8_t TReader::PeekTag() {
  if (pos_ == len_ && !Fill()) EndOfData();
  return static_cast<std::uint8_t>(buffer_[pos_]);
}

void TReader::GetBytes(char* out, size_t size) {
  // Checked up front so that a truncated block reports how many bytes it needed instead of failing
  // midway.
  if (size > BytesRemaining()) TooFewBytes(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(GetByte());
}

std::uint64_t TReader::GetLittleEndian(int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(GetByte()) << (8 * i);
  return value;
}

std::int64_t TReader::ReadIntegerOfTag(std::uint8_t t, bool allow64) {
  switch (t) {
    case tag::kInt8:
      // Casting to the narrow signed type sign-extends, so bytes 0xFF 0xFF under the 16-bit tag
      // give -1.
      return static_cast<std::int8_t>(GetLittleEndian(1));
    case tag::kInt16:
      return static_cast<std::int16_t>(GetLittleEndian(2));
    case tag::kInt32:
      return static_cast<std::int32_t>(GetLittleEndian(4));
    case tag::kInt64:
      if (allow64) return static_cast<std::int64_t>(GetLittleEndian(8));
      break;
    default:
      break;
  }
  throw EReadError(WithDetail(kInvalidPropertyValue, "value tag " + std::to_string(t) + " before byte " +
                                                         std::to_string(consumed_) + " is no integer"));
}

std::int32_t TReader::ReadInteger() {
  // The 64-bit tag is refused here, so the result always fits the int32 return.
  return static_cast<std::int32_t>(ReadIntegerOfTag(GetByte(), false));
}

double TReader::ReadFloat() {
  const std::uint8_t t = GetByte();
  if (t != tag::kExtended) return static_cast<double>(ReadIntegerOfTag(t, true));
  ExtendedBytes bytes{};
  for (auto& b : bytes) b = GetByte();
  return DecodeExtended(bytes);
}

std::string TReader::ReadString() {
  const std::uint8_t t = GetByte();
  std::int64_t length = 0;
  switch (t) {
    case tag::kShortString:
      length = static_cast<std::int64_t>(GetLittleEndian(1));
      break;
    case tag::kLongString:
    case tag::kUtf8String:
    case tag::kUtf16String:
      // Read as int32, so a stored length of 2^31 or more turns negative and is refused below
      // instead of being taken as huge.
      length = static_cast<std::int32_t>(GetLittleEndian(4));
      break;
    default:
      throw EReadError(WithDetail(kInvalidPropertyValue, "value tag " + std::to_string(t) + " before byte " +
                                                             std::to_string(consumed_) + " is no string"));
  }
  if (length < 0) {
    throw EReadError(WithDetail(kStreamReadError, "a string length of " + std::to_string(length) +
                                                      " before byte " + std::to_string(consumed_)));
  }
  // UTF-16 lengths count 16-bit units, so 3 units need 6 bytes; the length is at most 2^31-1 here,
  // so doubling it cannot overflow.
  const std::uint64_t bytes = static_cast<std::uint64_t>(length) * (t == tag::kUtf16String ? 2u : 1u);
  // Refused before the string is allocated, so a large stated length in a small file costs no
  // memory.
  if (bytes > BytesRemaining()) TooFewBytes(bytes);
  std::string raw(static_cast<size_t>(bytes), '\0');
  GetBytes(raw.data(), raw.size());
  switch (t) {
    case tag::kUtf8String:
      return SanitizeUtf8(raw);
    case tag::kUtf16String:
      return Utf16LeToUtf8(raw);
    default:
      // Old files hold single-byte Windows-1252 text.
      return IsAscii(raw) ? raw : Cp1252ToUtf8(raw);
  }
}

bool TReader::ReadBoolean() {
  // Any other tag counts as false, and only that single byte is consumed.
  return GetByte() == tag::kTrue;
}

}  // namespace qf
