/*
 * Makes orcus's import factory wrap each sheet it appends in a FormulaSheet. That sheet forwards
 * every call to orcus's sheet except get_formula, which hands out a DirectFormula that writes
 * formula cells straight into the ixion model context. For each cell the filter calls
 * set_position, then the setters for text, shared index and stored result, then commit. Both
 * set_position and commit clear the pending values. The factory maps each orcus sheet to its
 * wrapper, so get_sheet by name or index returns the same wrapper.
 */
#include "spreadsheet/formula_import.h"

#include <ixion/formula.hpp>
#include <ixion/formula_result.hpp>
#include <ixion/formula_tokens.hpp>
#include <ixion/model_context.hpp>
#include <optional>
#include <string>

namespace qf {

namespace oss = orcus::spreadsheet;

namespace {

// One formula cell as the filter describes it, committed straight into the model. Shared formulas
// (one text, many cells) share one token store, as the library's own import does.
class DirectFormula : public oss::iface::import_formula {
 public:
  DirectFormula(oss::document& doc, oss::sheet_t sheet) : doc_(doc), sheet_(sheet) {}

  // Clearing here keeps the values of a cell that was never committed from carrying over to this
  // one.
  void set_position(oss::row_t row, oss::col_t col) override {
    Clear();
    row_ = row;
    col_ = col;
  }
  // The grammar is ignored; commit parses the text with the document's global name resolver.
  void set_formula(oss::formula_grammar_t, std::string_view formula) override {
    text_ = std::string(formula);
  }
  void set_shared_formula_index(size_t index) override { shared_ = index; }
  void set_result_string(std::string_view value) override {
    result_ = ixion::formula_result(std::string(value));
  }
  void set_result_value(double value) override { result_ = ixion::formula_result(value); }
  // A boolean result is stored as the number 1.0 or 0.0.
  void set_result_bool(bool value) override { result_ = ixion::formula_result(value ? 1.0 : 0.0); }
  // With no result, commit sets the formula cell without one.
  void set_result_empty() override { result_.reset(); }

  void commit() override {
    ixion::model_context& cx = doc_.get_model_context();
    const ixion::abs_address_t pos(sheet_, row_, col_);
    ixion::formula_tokens_store_ptr_t tokens;
    // A cell with its own text is parsed. A parse failure becomes error tokens that carry the
    // message, so the cell is still created and the import goes on.
    if (text_) {
      tokens = ixion::formula_tokens_store::create();
      const ixion::formula_name_resolver* resolver =
          doc_.get_formula_name_resolver(oss::formula_ref_context_t::global);
      try {
        if (!resolver) throw std::runtime_error("no formula grammar");
        tokens->get() = ixion::parse_formula_string(cx, pos, *resolver, *text_);
      } catch (const std::exception& e) {
        tokens->get() = ixion::create_formula_error_tokens(cx, *text_, e.what());
      }
      // The token store is kept under its shared index, so later cells that give only that index
      // share it. A later text with the same index replaces it.
      if (shared_) shared_tokens_[*shared_] = tokens;
    } else if (shared_) {
      const auto it = shared_tokens_.find(*shared_);
      if (it != shared_tokens_.end()) tokens = it->second;
    }
    // Without tokens the cell is left out of the model.
    if (tokens) {
      if (result_) {
        cx.set_formula_cell(pos, tokens, *result_);
      } else {
        cx.set_formula_cell(pos, tokens);
      }
    }
    Clear();
  }

 private:
  void Clear() {
    text_.reset();
    shared_.reset();
    result_.reset();
  }

  oss::document& doc_;
  oss::sheet_t sheet_;
  oss::row_t row_ = 0;
  oss::col_t col_ = 0;
  std::optional<std::string> text_;
  std::optional<size_t> shared_;
  std::optional<ixion::formula_result> result_;
  // Unlike the pending fields, this map outlives each commit and lasts as long as the sheet
  // wrapper.
  std::map<size_t, ixion::formula_tokens_store_ptr_t> shared_tokens_;
};

}  // namespace

// Forwards everything to orcus's sheet but formulas.
class FormulaSheet : public oss::iface::import_sheet {
 public:
  FormulaSheet(oss::document& doc, oss::iface::import_sheet& inner, oss::sheet_t index)
      : inner_(inner), formula_(doc, index) {}

  oss::iface::import_sheet_view* get_sheet_view() override { return inner_.get_sheet_view(); }
  oss::iface::import_sheet_properties* get_sheet_properties() override {
    return inner_.get_sheet_properties();
  }
  oss::iface::import_data_table* get_data_table() override { return inner_.get_data_table(); }
  oss::iface::import_auto_filter* get_auto_filter() override { return inner_.get_auto_filter(); }
  oss::iface::import_table* get_table() override { return inner_.get_table(); }
  oss::iface::import_conditional_format* get_conditional_format() override {
    return inner_.get_conditional_format();
  }
  oss::iface::import_named_expression* get_named_expression() override {
    return inner_.get_named_expression();
  }
  oss::iface::import_array_formula* get_array_formula() override { return inner_.get_array_formula(); }
  // The only call not forwarded to orcus's sheet.
  oss::iface::import_formula* get_formula() override { return &formula_; }
  void set_auto(oss::row_t row, oss::col_t col, std::string_view s) override { inner_.set_auto(row, col, s); }
  void set_string(oss::row_t row, oss::col_t col, oss::string_id_t id) override {
    inner_.set_string(row, col, id);
  }
  void set_value(oss::row_t row, oss::col_t col, double value) override { inner_.set_value(row, col, value); }
  void set_bool(oss::row_t row, oss::col_t col, bool value) override { inner_.set_bool(row, col, value); }
  void set_date_time(oss::row_t row, oss::col_t col, int year, int month, int day, int hour, int minute,
                     double second) override {
    inner_.set_date_time(row, col, year, month, day, hour, minute, second);
  }
  void set_format(oss::row_t row, oss::col_t col, size_t xf) override { inner_.set_format(row, col, xf); }
  void set_format(oss::row_t row_start, oss::col_t col_start, oss::row_t row_end, oss::col_t col_end,
                  size_t xf) override {
    inner_.set_format(row_start, col_start, row_end, col_end, xf);
  }
  void fill_down_cells(oss::row_t row, oss::col_t col, oss::row_t size) override {
    inner_.fill_down_cells(row, col, size);
  }
  oss::range_size_t get_sheet_size() const override { return inner_.get_sheet_size(); }

 private:
  oss::iface::import_sheet& inner_;
  // One DirectFormula per sheet, reused for every cell in turn.
  DirectFormula formula_;
};

DirectFormulaFactory::DirectFormulaFactory(oss::document& doc) : oss::import_factory(doc), doc_(doc) {}
DirectFormulaFactory::~DirectFormulaFactory() = default;

// Every sheet comes through append_sheet; any other is left as orcus made it.
oss::iface::import_sheet* DirectFormulaFactory::Wrap(oss::iface::import_sheet* sheet) {
  // Pointers not made by append_sheet, null among them, pass through unchanged.
  const auto it = sheets_.find(sheet);
  return it == sheets_.end() ? sheet : it->second.get();
}

oss::iface::import_sheet* DirectFormulaFactory::append_sheet(oss::sheet_t index, std::string_view name) {
  oss::iface::import_sheet* sheet = oss::import_factory::append_sheet(index, name);
  // A null from orcus is passed on without making a wrapper.
  if (!sheet) return nullptr;
  // The map is keyed by orcus's pointer, so that Wrap can find this wrapper again for get_sheet.
  auto& wrapped = sheets_[sheet];
  wrapped = std::make_unique<FormulaSheet>(doc_, *sheet, index);
  return wrapped.get();
}

oss::iface::import_sheet* DirectFormulaFactory::get_sheet(std::string_view name) {
  return Wrap(oss::import_factory::get_sheet(name));
}

oss::iface::import_sheet* DirectFormulaFactory::get_sheet(oss::sheet_t index) {
  return Wrap(oss::import_factory::get_sheet(index));
}

}  // namespace qf
