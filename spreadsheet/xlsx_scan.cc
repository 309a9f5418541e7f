/*
 * Checks the XML parts of an .xlsx archive with ScanXml and records where each worksheet's cells
 * lie, before the spreadsheet library reads them. ScanXlsxSheets follows the package relationships
 * from _rels/.rels to the officeDocument part, reads that part's sheet list, then uses the
 * workbook's own .rels to map each sheet's relationship id to its part. Each sheet part is fed to
 * SheetCells, which fills a SheetLayout with cell runs, inline-string texts and formulas that have
 * no stored value. Every read goes through PartReader, which reports malformed XML to the archive
 * and remembers the part, so CheckTheRest can finally check the kept parts no reader touched.
 */
#include "spreadsheet/xlsx_scan.h"

#include <charconv>
#include <set>

#include "cellrange/cell_range.h"
#include "spreadsheet/cell_address.h"
#include "spreadsheet/read_limits.h"
#include "spreadsheet/xml_scan.h"

namespace qf {
namespace {

// Strips a namespace prefix: "x:row" gives "row", and "row" comes back unchanged.
std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Matches on the local name; `prefixed` chooses between "r:id" (true) and a plain "id" (false),
// since only a prefixed name is longer than its local part. Returns an empty view when absent, so
// an absent attribute and an empty one read the same.
std::string_view Attribute(std::span<const XmlAttribute> attributes, std::string_view local, bool prefixed) {
  for (const XmlAttribute& a : attributes) {
    if (LocalName(a.name) == local && (a.name.size() != local.size()) == prefixed) return a.value;
  }
  return {};
}

// Keeps everything up to and including the last slash: "xl/workbook.xml" gives "xl/", and a name
// without a slash gives "".
std::string Folder(std::string_view part) {
  const size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship's target as a part name: absolute ("/xl/workbook.xml") or relative to `folder`,
// with "." and ".." steps taken.
std::string Resolve(const std::string& folder, std::string_view target) {
  // For example, folder "xl/" and target "worksheets/sheet1.xml" give "xl/worksheets/sheet1.xml";
  // "/xl/styles.xml" gives "xl/styles.xml", because the empty step before the leading slash is
  // dropped.
  const std::string joined = target.starts_with('/') ? std::string(target) : folder + std::string(target);
  std::vector<std::string_view> steps;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (step == "..") {
      // A ".." with nothing left to pop is ignored, so a target cannot climb above the archive's
      // root.
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
  }
  std::string path;
  for (std::string_view step : steps) {
    if (!path.empty()) path += '/';
    path += step;
  }
  return path;
}

// Relationship ids to targets, and the targets of a type, in document order.
class Relationships : public XmlHandler {
 public:
  // Only Target is entity-decoded; Id and Type are kept raw, and a missing attribute becomes an
  // empty string.
  void StartElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
    if (LocalName(name) != "Relationship") return;
    entries.push_back({std::string(Attribute(attributes, "Id", false)),
                       std::string(Attribute(attributes, "Type", false)),
                       DecodeXmlText(Attribute(attributes, "Target", false))});
  }
  struct Entry {
    std::string id, type, target;
  };
  std::vector<Entry> entries;
};

class SheetList : public XmlHandler {
 public:
  // A later calcPr overrides an earlier one. A sheet's relationship is its prefixed id (r:id), not
  // a plain "id".
  void StartElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
    if (LocalName(name) == "calcPr") {
      const std::string_view full = Attribute(attributes, "fullCalcOnLoad", false);
      resultsStale = full == "1" || full == "true";
    }
    if (LocalName(name) != "sheet") return;
    sheets.push_back({DecodeXmlText(Attribute(attributes, "name", false)),
                      std::string(Attribute(attributes, "id", true))});
  }
  struct Sheet {
    std::string name, relationship;
  };
  std::vector<Sheet> sheets;
  bool resultsStale = false;
};

// "BL1048576" to a 0-based row and column; false for anything else.
bool ParseCellReference(std::string_view text, long long& row, long long& column) {
  size_t i = 0;
  column = 0;
  while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
    // Letters count as bijective base 26, case-blind: "BL" is 2*26+12 = 64, which becomes column
    // 63 after the final decrement. Checking at every letter stops a long run of letters before it
    // can overflow.
    column = column * 26 + ((text[i] | 0x20) - 'a' + 1);
    if (column > kMaxSheetColumns) return false;
    ++i;
  }
  // Letters and digits must both be present.
  if (i == 0 || i == text.size()) return false;
  const auto r = std::from_chars(text.data() + i, text.data() + text.size(), row);
  // from_chars takes no sign or spaces, and the whole rest must be the number; row 0 and rows past
  // kMaxSheetRows are refused.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || row < 1 || row > kMaxSheetRows)
    return false;
  --row;
  --column;
  return true;
}

// row_ and column_ hold the last position seen, so a row or cell without an r attribute follows
// the previous one. error_ is the caller's string: once it is set, every later start element is
// ignored.
class SheetCells : public XmlHandler {
 public:
  SheetCells(SheetLayout& layout, std::string& error) : layout_(layout), error_(error) {}

  void StartElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
    if (!error_.empty()) return;
    const std::string_view local = LocalName(name);
    if (local == "row") {
      const std::string_view r = Attribute(attributes, "r", false);
      long long row = row_ + 1;
      if (!r.empty()) {
        const auto parsed = std::from_chars(r.data(), r.data() + r.size(), row);
        // A number that does not parse becomes 0, which the decrement turns into -1 and the range
        // check below rejects.
        if (parsed.ec != std::errc() || parsed.ptr != r.data() + r.size()) row = 0;
        --row;
      }
      if (row < 0 || row >= kMaxSheetRows) {
        error_ = "has a row number (" + std::string(r) + ") outside a worksheet";
        return;
      }
      row_ = row;
      column_ = -1;
    } else if (local == "c") {
      const std::string_view r = Attribute(attributes, "r", false);
      // A cell before any row goes to row 0, and a cell without r takes the column after the
      // previous cell. A present r replaces both row and column.
      long long row = row_ < 0 ? 0 : row_;
      long long column = column_ + 1;
      if (!r.empty() && !ParseCellReference(r, row, column)) {
        error_ = "has a cell reference (" + std::string(r) + ") outside a worksheet";
        return;
      }
      // Also needed for a cell without r: column_ + 1 can reach kMaxSheetColumns, which
      // ParseCellReference never returns.
      if (column >= kMaxSheetColumns) {
        error_ = "has a cell beyond the last column of a worksheet";
        return;
      }
      row_ = row;
      column_ = column;
      Add(static_cast<int>(row), static_cast<int>(column));
      // Only t="inlineStr" cells gather text from their <t> children; the text is reset for each
      // cell.
      inlineString_ = Attribute(attributes, "t", false) == "inlineStr";
      text_.clear();
      formula_ = false;
      value_ = false;
    } else if (local == "f") {
      formula_ = true;
    } else if (local == "v") {
      value_ = true;
    } else if (inlineString_ && local == "rPh") {
      // Counts nesting, so <t> inside any open rPh is left out.
      ++skipDepth_;  // phonetic guides are not part of the text
    } else if (inlineString_ && local == "t" && skipDepth_ == 0) {
      inText_ = true;
    }
  }

  void EndElement(std::string_view name) override {
    const std::string_view local = LocalName(name);
    if (local == "t") {
      inText_ = false;
    } else if (local == "rPh" && skipDepth_ > 0) {
      --skipDepth_;
    } else if (local == "c") {
      if (inlineString_) {
        // The inline text is stored when the cell closes, decoded, at the cell's 0-based row and
        // column.
        layout_.texts.push_back({static_cast<int>(row_), static_cast<int>(column_), DecodeXmlText(text_)});
      }
      // The library leaves such a formula with NaN as its result, as if it had one.
      if (formula_ && !value_) {
        // Stored as a one-column run {row, column, column}.
        layout_.unstoredFormulas.push_back(
            {static_cast<int>(row_), static_cast<int>(column_), static_cast<int>(column_)});
      }
      inlineString_ = false;
      formula_ = false;
    }
  }

  void Text(std::string_view raw) override {
    if (inText_) text_ += raw;
  }

 private:
  // Counts the cell before storing it, so the limit refuses the sheet before any run past it is
  // kept. Cells next to each other in one row merge: B3, C3 and D3 become the single run {2, 1,
  // 3}, while a gap or a new row starts another run.
  void Add(int row, int column) {
    ++layout_.cells;
    if (layout_.cells > kMaxSheetCells) {
      error_ = "holds more than " + std::to_string(kMaxSheetCells) + " cells, the limit for one worksheet";
      return;
    }
    std::vector<CellRun>& runs = layout_.runs;
    if (!runs.empty() && runs.back().row == row && runs.back().last + 1 == column) {
      runs.back().last = column;
    } else {
      runs.push_back({row, column, column});
    }
  }

  // Both are references to objects owned by ScanXlsxSheets, which must outlive the handler.
  SheetLayout& layout_;
  std::string& error_;
  long long row_ = -1;
  long long column_ = -1;
  bool inlineString_ = false;
  bool formula_ = false;
  bool value_ = false;
  bool inText_ = false;
  int skipDepth_ = 0;
  std::string text_;
};

// Reads a part with `handler`, after which it counts as checked.
class PartReader {
 public:
  PartReader(const WorkbookArchive& archive, const std::string& file) : archive_(archive), file_(file) {}

  // Throws only for a missing part; malformed XML is reported through the archive's Damaged, and
  // the handler has then seen the elements up to the fault.
  void Read(const std::string& name, XmlHandler& handler) {
    const std::optional<std::string_view> text = archive_.Part(name);
    if (!text)
      throw ESpreadsheet("Error: cannot read " + file_ + " as an .xlsx workbook: it has no part " + name);
    Check(name, *text, handler);
  }

  // Every kept part not read yet, read for its form alone.
  void CheckTheRest() {
    // Only parts that LooksLikeXmlPart accepts are checked, each with a handler that ignores
    // everything.
    for (const auto& [name, text] : archive_.Parts()) {
      XmlHandler nothing;
      if (!read_.contains(name) && LooksLikeXmlPart(name, text)) Check(name, text, nothing);
    }
  }

 private:
  void Check(const std::string& name, std::string_view text, XmlHandler& handler) {
    // The part is marked as read even when damaged, so CheckTheRest does not check it a second
    // time.
    if (const std::string why = ScanXml(text, handler); !why.empty()) archive_.Damaged(name, why);
    read_.insert(name);
  }

  const WorkbookArchive& archive_;
  const std::string& file_;
  std::set<std::string, std::less<>> read_;
};

}  // namespace

// Matches anywhere in the part name, so "xl/styles.xml" and "xl/theme/theme1.xml" are dropped.
// Every other part is kept unchecked, for the scan to check as it reads.
PartUse XlsxScanUse(std::string_view part) {
  static constexpr std::string_view kSkipped[] = {
      "sharedStrings", "styles.xml",       "theme/",    "media/",     "drawings/",  "docProps/",
      "charts/",       "printerSettings/", "calcChain", "vbaProject", "Thumbnails/"};
  for (std::string_view s : kSkipped) {
    if (part.find(s) != std::string_view::npos) return PartUse::kDrop;
  }
  return PartUse::kKeepUnchecked;
}

XlsxScan ScanXlsxSheets(const WorkbookArchive& archive, const std::string& file) {
  PartReader reader(archive, file);
  Relationships root;
  reader.Read("_rels/.rels", root);
  std::string workbookPart;
  for (const auto& e : root.entries) {
    // The last officeDocument relationship wins, resolved from the archive root.
    if (e.type.ends_with("/officeDocument")) workbookPart = Resolve("", e.target);
  }
  if (workbookPart.empty()) {
    throw ESpreadsheet("Error: cannot read " + file + " as an .xlsx workbook: it names no workbook part");
  }
  SheetList list;
  reader.Read(workbookPart, list);
  const std::string folder = Folder(workbookPart);
  Relationships rels;
  // For "xl/workbook.xml" this reads "xl/_rels/workbook.xml.rels".
  reader.Read(folder + "_rels/" + workbookPart.substr(folder.size()) + ".rels", rels);

  XlsxScan scan;
  scan.resultsStale = list.resultsStale;
  std::vector<SheetLayout>& layouts = scan.sheets;
  for (const auto& sheet : list.sheets) {
    std::string part;
    for (const auto& e : rels.entries) {
      // The last entry with a matching id wins; its target is resolved against the workbook's
      // folder.
      if (e.id == sheet.relationship) part = Resolve(folder, e.target);
    }
    if (part.empty()) {
      throw ESpreadsheet("Error: cannot read " + file + " as an .xlsx workbook: sheet \"" + sheet.name +
                         "\" has no part");
    }
    // The layout is added before its part is read, so layouts keep the workbook's sheet order even
    // though a failing sheet throws.
    SheetLayout& layout = layouts.emplace_back();
    layout.name = sheet.name;
    std::string error;
    SheetCells cells(layout, error);
    reader.Read(part, cells);
    if (!error.empty()) {
      throw ESpreadsheet("Error: cannot read " + file + ": sheet \"" + sheet.name + "\" (part " + part +
                         ") " + error);
    }
  }
  // Runs only after every sheet has been read, so it checks the kept parts the scan never reached.
  reader.CheckTheRest();
  return scan;
}

}  // namespace qf
