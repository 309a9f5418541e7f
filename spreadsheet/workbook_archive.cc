/*
 * Opens a workbook zip under the caps of read_limits.h and keeps its parts as one stored zip in
 * memory. The whole file is read, and every directory entry's declared sizes are checked against
 * the part, ratio and workbook caps before anything is inflated. Each part is then inflated with
 * its real bytes counted, checked by ScanXml if it looks like XML, and repacked uncompressed into
 * packed_. parts_ maps names to an offset and size in packed_, so Part and Parts return views into
 * that buffer.
 */
#include "spreadsheet/workbook_archive.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cellrange/cell_range.h"
#include "spreadsheet/read_limits.h"
#include "spreadsheet/xml_scan.h"

namespace qf {
namespace {

// Rounds up to whole megabytes: 1 byte gives "1 MB", and 1,048,577 bytes give "2 MB".
std::string Megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// Only the characters of `s` are lowercased, so `end` must be given in lower case: "Sheet.XML"
// ends with ".xml".
bool EndsWithNoCase(std::string_view s, std::string_view end) {
  if (s.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), s.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The stored zip the library reads: local headers, then the central directory, then its end, all
// little-endian (APPNOTE 4.3). Sizes fit 32 bits: the caps keep a workbook below 1 GB.
void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void Patch32(std::string& out, size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// zlib's crc32 started from 0 gives the zip CRC of the bytes; sizes fit uInt under the caps.
std::uint32_t Crc32(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Version 2.0, no flags, stored, no time; CRC and sizes are patched in when the data is known.
void AppendLocalHeader(std::string& out, const std::string& name) {
  Put32(out, 0x04034b50);
  Put16(out, 20);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, 0);
  Put32(out, 0);  // CRC
  Put32(out, 0);  // packed size
  Put32(out, 0);  // size
  Put16(out, static_cast<std::uint32_t>(name.size()));
  Put16(out, 0);
  out += name;
}

void FinishEntry(std::string& out, size_t headerAt, std::uint32_t crc, std::uint32_t size) {
  // In the local header, 4 signature + 2 version + 2 flags + 2 method + 4 time and date = 14 is
  // the CRC's offset; 18 and 22 hold the two sizes.
  Patch32(out, headerAt + 14, crc);
  Patch32(out, headerAt + 18, size);
  Patch32(out, headerAt + 22, size);
}

void AppendCentralEntry(std::string& out, const std::string& name, std::uint32_t crc, std::uint32_t size,
                        std::uint32_t offset) {
  // Carries the same fields as the local header, plus version made by, comment length, disk,
  // internal and external attributes, and the local header's offset at the end.
  Put32(out, 0x02014b50);
  Put16(out, 20);
  Put16(out, 20);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, 0);
  Put32(out, crc);
  Put32(out, size);
  Put32(out, size);
  Put16(out, static_cast<std::uint32_t>(name.size()));
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, 0);
  Put32(out, offset);
  out += name;
}

void AppendEnd(std::string& out, const std::string& central, std::uint16_t entries) {
  const auto offset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, entries);
  Put16(out, entries);
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, offset);
  Put16(out, 0);
}

}  // namespace

bool LooksLikeXmlPart(std::string_view name, std::string_view text) {
  // Names ending in .xml or .rels count as XML whatever their bytes. Other parts count only when
  // the first non-blank character, after a leading three-byte mark is stripped, is '<'. Empty or
  // all-blank text does not count.
  if (EndsWithNoCase(name, ".xml") || EndsWithNoCase(name, ".rels")) return true;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

std::string ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit) {
  std::error_code ec;
  // The error_code form turns a missing path into a not-found status instead of an exception.
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status))
    throw ESpreadsheet("Error: the file " + path.string() + " does not exist");
  if (std::filesystem::is_directory(status)) {
    throw ESpreadsheet("Error: cannot read " + path.string() + ": it is a directory");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw ESpreadsheet("Error: cannot read " + path.string() + ": it is not a regular file");
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw ESpreadsheet("Error: cannot read " + path.string() + ": " + ec.message());
  if (size > limit) {
    throw ESpreadsheet("Error: cannot read " + path.string() + ": it holds " + Megabytes(size) +
                       ", above the limit of " + Megabytes(limit) + " for a workbook");
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // Reads exactly the measured size and then requires end of file, so a file that grew or shrank
  // since it was measured is refused.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
      in.peek() != std::char_traits<char>::eof()) {
    throw ESpreadsheet("Error: cannot read " + path.string() + ": it changed or could not be read");
  }
  return bytes;
}

WorkbookArchive::WorkbookArchive(const std::filesystem::path& path,
                                 const std::function<PartUse(std::string_view)>& use)
    : file_(path.string()) {
  const std::string bytes = ReadRegularFile(path, kMaxWorkbookBytes);
  const std::string& file = file_;
  // Both refuse and damaged throw, so each call ends the constructor.
  const auto refuse = [&](const std::string& why) {
    throw ESpreadsheet("Error: cannot read " + file + ": " + why);
  };
  const auto damaged = [&](const std::string& part, const std::string& why) { Damaged(part, why); };
  if (bytes.empty()) refuse("the file is empty");

  zip_error_t error;
  zip_error_init(&error);
  // freep 0 tells libzip not to free `bytes`. The zip handle declared below is destroyed before
  // `bytes`, which outlives it.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) refuse("out of memory opening the archive");
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    // The open failed, so no archive took the source, and it is freed here.
    zip_source_free(source);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    refuse("it is not a workbook: not a sound zip archive (" + why + ")");
  }
  zip_error_fini(&error);

  // The directory first: nothing is inflated until every part's claim is within the caps.
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
      refuse("its zip directory is damaged at entry " + std::to_string(i + 1));
    }
    const std::string name = st.name;
    // A part's packed size cannot exceed the file that holds it.
    if (st.comp_size > bytes.size()) {
      damaged(name, "claims " + Megabytes(st.comp_size) + " packed, more than the whole file holds");
    }
    if (st.size > kMaxPartBytes) {
      refuse("part " + name + " would inflate to " + Megabytes(st.size) + ", above the limit of " +
             Megabytes(kMaxPartBytes) + " for one part");
    }
    // Only parts above 1 MB are ratio-checked, by integer division, with a zero packed size taken
    // as 1. A part of 2,097,152 bytes packed into 8,192 gives 256:1 and is refused; a 900 KB part
    // passes at any ratio.
    if (st.size > kRatioCheckedAbove &&
        st.size / std::max<zip_uint64_t>(st.comp_size, 1) > kMaxCompressionRatio) {
      refuse("part " + name + " would inflate " +
             std::to_string(st.size / std::max<zip_uint64_t>(st.comp_size, 1)) +
             " times its packed size, above the limit of " + std::to_string(kMaxCompressionRatio) +
             ":1 for parts over " + Megabytes(kRatioCheckedAbove));
    }
    total += st.size;
    if (total > kMaxWorkbookBytes) {
      refuse("its parts would inflate to more than " + Megabytes(kMaxWorkbookBytes) +
             ", the limit for one workbook");
    }
  }

  // The end record holds the entry count in 16 bits.
  if (count > 0xFFFF) refuse("it has more parts than a workbook has (" + std::to_string(count) + ")");

  // Then each part, counted as it inflates whatever the directory said, and packed again stored
  // (uncompressed): the library reads what was checked, and need not inflate it a second time.
  packed_.reserve(static_cast<size_t>(total) + static_cast<size_t>(count) * 128 + 22);
  std::string central;
  std::string chunk(std::size_t{1} << 16, '\0');
  std::uint16_t entries = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st);
    const std::string name = st.name;
    // Entries with no name and folder entries (ending in '/') are left out of the repacked zip, as
    // is any name too long for its 16-bit length field.
    if (name.empty() || name.back() == '/' || name.size() > 0xFFFF) continue;
    std::unique_ptr<zip_file_t, ZipFileCloser> in(
        zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
    if (!in) damaged(name, std::string("cannot be opened (") + zip_strerror(zip.get()) + ")");
    // headerAt lets FinishEntry patch in the CRC and sizes once they are known. start, the data's
    // offset, is what parts_ records.
    const size_t headerAt = packed_.size();
    AppendLocalHeader(packed_, name);
    const size_t start = packed_.size();
    for (;;) {
      const zip_int64_t n = zip_fread(in.get(), chunk.data(), chunk.size());
      if (n < 0) damaged(name, std::string("cannot be inflated (") + zip_file_strerror(in.get()) + ")");
      if (n == 0) break;
      packed_.append(chunk.data(), static_cast<size_t>(n));
      // Checked after each 64 KB chunk, so a part that inflates past its declared size is refused
      // while holding at most one chunk more.
      if (packed_.size() - start > st.size || packed_.size() - start > kMaxPartBytes) {
        damaged(name, "inflates to more than it declares");
      }
    }
    const size_t size = packed_.size() - start;
    if (size != st.size) damaged(name, "inflates to less than it declares");
    const std::string_view text(packed_.data() + start, size);
    const PartUse wanted = use(name);
    // kKeepUnchecked parts are never scanned. For other parts that look like XML, ScanXml with a
    // do-nothing handler only reports whether the part parses; a non-empty string is the reason it
    // does not.
    if (wanted != PartUse::kKeepUnchecked && LooksLikeXmlPart(name, text)) {
      XmlHandler nothing;
      if (const std::string why = ScanXml(text, nothing); !why.empty()) damaged(name, why);
    }
    // Uses the directory's CRC when libzip reports one; otherwise the CRC is computed from the
    // inflated bytes.
    const std::uint32_t crc = (st.valid & ZIP_STAT_CRC) ? st.crc : Crc32(text);
    FinishEntry(packed_, headerAt, crc, static_cast<std::uint32_t>(size));
    AppendCentralEntry(central, name, crc, static_cast<std::uint32_t>(size),
                       static_cast<std::uint32_t>(headerAt));
    ++entries;
    // A dropped part stays in the repacked zip but cannot be reached through Part or Parts.
    if (wanted != PartUse::kDrop) parts_.emplace(name, std::make_pair(start, size));
  }
  AppendEnd(packed_, central, entries);
}

void WorkbookArchive::Damaged(const std::string& part, const std::string& why) const {
  throw ESpreadsheet("Error: " + file_ + " is damaged: part " + part + " " + why);
}

std::optional<std::string_view> WorkbookArchive::Part(std::string_view name) const {
  const auto it = parts_.find(name);
  if (it == parts_.end()) return std::nullopt;
  // Returns a view into packed_, valid while this archive lives and packed_ is unchanged.
  return std::string_view(packed_).substr(it->second.first, it->second.second);
}

std::vector<std::pair<std::string, std::string_view>> WorkbookArchive::Parts() const {
  std::vector<std::pair<std::string, std::string_view>> all;
  for (const auto& [name, at] : parts_)
    all.emplace_back(name, std::string_view(packed_).substr(at.first, at.second));
  return all;
}

}  // namespace qf
