#include "stream/reader.h"

#include <algorithm>
#include <limits>

#include "stream/errors.h"
#include "stream/extended_float.h"
#include "stream/tags.h"
#include "stream/text_encoding.h"

namespace qf {

TReader::TReader(std::istream& stream, int formatVersion)
    : stream_(stream), buffer_(kBufferSize), formatVersion_(formatVersion) {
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
  stream_.clear();
}

TReader::~TReader() {
  if (seekable_) {
    stream_.clear();
    stream_.seekg(consumedStart_ + static_cast<std::streamoff>(consumed_));
  }
}

bool TReader::Fill() {
  if (seekable_ && unbuffered_ == 0) return false;
  const size_t want =
      seekable_ ? static_cast<size_t>(std::min<std::uint64_t>(kBufferSize, unbuffered_)) : kBufferSize;
  buffer_.resize(kBufferSize);
  stream_.read(buffer_.data(), static_cast<std::streamsize>(want));
  const auto got = static_cast<size_t>(stream_.gcount());
  pos_ = 0;
  len_ = got;
  if (seekable_) unbuffered_ = got < want ? 0 : unbuffered_ - got;
  return got > 0;
}

bool TReader::Available(std::uint64_t size) {
  if (seekable_ || size <= len_ - pos_) return size <= BytesRemaining();
  if (size > kMaxLookahead) return false;
  // Keep the unread bytes and append to them until there are enough or the pipe ends.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
  len_ -= pos_;
  pos_ = 0;
  while (len_ < size && stream_) {
    const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(size - len_, std::uint64_t{1} << 20));
    buffer_.resize(len_ + chunk);
    stream_.read(buffer_.data() + len_, static_cast<std::streamsize>(chunk));
    len_ += static_cast<size_t>(stream_.gcount());
  }
  buffer_.resize(std::max(len_, kBufferSize));
  return len_ >= size;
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

void TReader::CheckCount(std::int64_t count, std::uint64_t minBytesEach) {
  if (count <= 0) return;
  const std::uint64_t each = minBytesEach == 0 ? 1 : minBytesEach;
  const auto n = static_cast<std::uint64_t>(count);
  if (n > std::numeric_limits<std::uint64_t>::max() / each || !Available(n * each)) {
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

// Copies what is buffered, then reads the rest straight from the stream.
void TReader::GetBytes(char* out, size_t size) {
  if (!Available(size)) TooFewBytes(size);
  const size_t buffered = std::min(size, len_ - pos_);
  std::copy_n(buffer_.data() + pos_, buffered, out);
  pos_ += buffered;
  consumed_ += buffered;
  const size_t rest = size - buffered;
  if (rest == 0) return;
  stream_.read(out + buffered, static_cast<std::streamsize>(rest));
  const auto got = static_cast<size_t>(stream_.gcount());
  consumed_ += got;
  if (seekable_) unbuffered_ -= std::min<std::uint64_t>(got, unbuffered_);
  if (got < rest) EndOfData();
}

std::uint64_t TReader::GetLittleEndian(int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(GetByte()) << (8 * i);
  return value;
}

std::int64_t TReader::ReadIntegerOfTag(std::uint8_t t, bool allow64) {
  switch (t) {
    case tag::kInt8:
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
  const std::uint64_t bytes = static_cast<std::uint64_t>(length) * (t == tag::kUtf16String ? 2u : 1u);
  if (bytes > kMaxStringBytes) {
    if (seekable_ && bytes > BytesRemaining()) TooFewBytes(bytes);
    throw EReadError(WithDetail(kStreamReadError, "a string of " + std::to_string(bytes >> 20) +
                                                      " MB, above the limit of " +
                                                      std::to_string(kMaxStringBytes >> 20) + " MB"));
  }
  if (!Available(bytes)) TooFewBytes(bytes);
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
  return GetByte() == tag::kTrue;
}

}  // namespace qf
