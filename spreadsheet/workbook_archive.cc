#include "spreadsheet/workbook_archive.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "cellrange/cell_range.h"
#include "spreadsheet/read_limits.h"
#include "spreadsheet/xml_scan.h"

namespace qf {
namespace {

std::string Megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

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

}  // namespace

bool LooksLikeXmlPart(std::string_view name, std::string_view text) {
  if (EndsWithNoCase(name, ".xml") || EndsWithNoCase(name, ".rels")) return true;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

std::string ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit) {
  std::error_code ec;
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
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
      in.peek() != std::char_traits<char>::eof()) {
    throw ESpreadsheet("Error: cannot read " + path.string() + ": it changed or could not be read");
  }
  return bytes;
}

WorkbookArchive::WorkbookArchive(const std::filesystem::path& path,
                                 const std::function<PartUse(std::string_view)>& use)
    : file_(path.string()), bytes_(ReadRegularFile(path, kMaxWorkbookBytes)) {
  const std::string& file = file_;
  const auto refuse = [&](const std::string& why) {
    throw ESpreadsheet("Error: cannot read " + file + ": " + why);
  };
  const auto damaged = [&](const std::string& part, const std::string& why) { Damaged(part, why); };
  if (bytes_.empty()) refuse("the file is empty");

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
  if (!source) refuse("out of memory opening the archive");
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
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
    if (st.comp_size > bytes_.size()) {
      damaged(name, "claims " + Megabytes(st.comp_size) + " packed, more than the whole file holds");
    }
    if (st.size > kMaxPartBytes) {
      refuse("part " + name + " would inflate to " + Megabytes(st.size) + ", above the limit of " +
             Megabytes(kMaxPartBytes) + " for one part");
    }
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

  // Then each part, counted as it inflates whatever the directory said.
  std::string text;
  std::string chunk(std::size_t{1} << 16, '\0');
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st);
    const std::string name = st.name;
    if (name.empty() || name.back() == '/' || name == "mimetype") continue;
    std::unique_ptr<zip_file_t, ZipFileCloser> in(
        zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
    if (!in) damaged(name, std::string("cannot be opened (") + zip_strerror(zip.get()) + ")");
    text.clear();
    text.reserve(static_cast<size_t>(st.size));
    for (;;) {
      const zip_int64_t n = zip_fread(in.get(), chunk.data(), chunk.size());
      if (n < 0) damaged(name, std::string("cannot be inflated (") + zip_file_strerror(in.get()) + ")");
      if (n == 0) break;
      text.append(chunk.data(), static_cast<size_t>(n));
      if (text.size() > st.size || text.size() > kMaxPartBytes)
        damaged(name, "inflates to more than it declares");
    }
    if (text.size() != st.size) damaged(name, "inflates to less than it declares");
    const PartUse wanted = use(name);
    if (wanted != PartUse::kKeepUnchecked && LooksLikeXmlPart(name, text)) {
      XmlHandler nothing;
      if (const std::string why = ScanXml(text, nothing); !why.empty()) damaged(name, why);
    }
    if (wanted != PartUse::kDrop) parts_.emplace(name, std::move(text));
  }
}

void WorkbookArchive::Damaged(const std::string& part, const std::string& why) const {
  throw ESpreadsheet("Error: " + file_ + " is damaged: part " + part + " " + why);
}

const std::string* WorkbookArchive::Part(std::string_view name) const {
  const auto it = parts_.find(name);
  return it == parts_.end() ? nullptr : &it->second;
}

}  // namespace qf
