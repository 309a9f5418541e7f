/*
 * Encodes typed values as a tag byte followed by a little-endian payload, buffering up to
 * kBufferSize bytes before handing them to the ostream. Each Write method picks its tag and sends
 * every byte through PutByte, which flushes a full buffer before appending. Flush writes the
 * pending bytes and then flushes the stream. The destructor flushes too, swallowing any exception.
 */
#include "stream/writer.h"

#include <stdexcept>

#include "stream/extended_float.h"
#include "stream/tags.h"
#include "stream/text_encoding.h"

namespace qf {

TWriter::TWriter(std::ostream& stream, int formatVersion) : stream_(stream), formatVersion_(formatVersion) {
  // Because PutByte flushes at exactly kBufferSize, this reservation means the buffer never
  // reallocates.
  buffer_.reserve(kBufferSize);
}

TWriter::~TWriter() {
  try {
    Flush();
  } catch (...) {
    // A destructor must not throw; a caller that cares about stream errors flushes first.
  }
}

void TWriter::Flush() {
  if (!buffer_.empty()) {
    stream_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  stream_.flush();
}

void TWriter::PutByte(std::uint8_t byte) {
  if (buffer_.size() == kBufferSize) Flush();
  buffer_.push_back(static_cast<char>(byte));
}

void TWriter::PutBytes(const void* data, size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) PutByte(p[i]);
}

void TWriter::PutLittleEndian(std::uint64_t value, int bytes) {
  // Least significant byte first: 0x1234 with bytes 2 is written as 0x34 then 0x12.
  for (int i = 0; i < bytes; ++i) PutByte(static_cast<std::uint8_t>(value >> (8 * i)));
}

void TWriter::WriteInteger(std::int32_t value) {
  // The conversion keeps the two's-complement bits, so -2 written as one byte is 0xFE.
  const auto bits = static_cast<std::uint32_t>(value);
  if (value >= -128 && value <= 127) {
    PutByte(tag::kInt8);
    PutLittleEndian(bits, 1);
  } else if (value >= -32768 && value <= 32767) {
    PutByte(tag::kInt16);
    PutLittleEndian(bits, 2);
  } else {
    PutByte(tag::kInt32);
    PutLittleEndian(bits, 4);
  }
}

void TWriter::WriteFloat(double value) {
  PutByte(tag::kExtended);
  const ExtendedBytes bytes = EncodeExtended(value);
  PutBytes(bytes.data(), bytes.size());
}

void TWriter::WriteString(std::string_view utf8) {
  const auto length = static_cast<std::uint64_t>(utf8.size());
  // The stream's lengths are signed 32-bit; never write one that a reader would misread.
  if (length > 0x7FFFFFFFu) throw std::length_error("String too long for the stream");
  // Any non-ASCII text takes the four-byte length even when it is short. Every length counts
  // bytes, not characters.
  if (!IsAscii(utf8)) {
    PutByte(tag::kUtf8String);
    PutLittleEndian(length, 4);
  } else if (length <= 255) {
    PutByte(tag::kShortString);
    PutLittleEndian(length, 1);
  } else {
    PutByte(tag::kLongString);
    PutLittleEndian(length, 4);
  }
  PutBytes(utf8.data(), utf8.size());
}

void TWriter::WriteBoolean(bool value) {
  PutByte(value ? tag::kTrue : tag::kFalse);
}

}  // namespace qf
