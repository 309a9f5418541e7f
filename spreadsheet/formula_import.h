// The import factory the .xlsx reader hands to orcus. It is orcus's own, except that formula cells
// are put into the model directly, with the result the file stores, and not registered with the
// formula library's dependency tracker: that registration costs time growing with every formula
// already there (a 150,000-row running total took 13 s), and we never use it, since recalculation
// is ours (formula_recalc.h).
#pragma once

#include <map>
#include <memory>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>

namespace qf {

class FormulaSheet;

class DirectFormulaFactory : public orcus::spreadsheet::import_factory {
 public:
  explicit DirectFormulaFactory(orcus::spreadsheet::document& doc);
  ~DirectFormulaFactory() override;

  orcus::spreadsheet::iface::import_sheet* append_sheet(orcus::spreadsheet::sheet_t index,
                                                        std::string_view name) override;
  orcus::spreadsheet::iface::import_sheet* get_sheet(std::string_view name) override;
  orcus::spreadsheet::iface::import_sheet* get_sheet(orcus::spreadsheet::sheet_t index) override;

 private:
  orcus::spreadsheet::iface::import_sheet* Wrap(orcus::spreadsheet::iface::import_sheet* sheet);

  orcus::spreadsheet::document& doc_;
  std::map<orcus::spreadsheet::iface::import_sheet*, std::unique_ptr<FormulaSheet>> sheets_;
};

}  // namespace qf
