/*
 * Keeps a fixed table of help topics keyed by context number and turns one into an HTML page.
 * HelpContexts lists the keys in ascending order, because std::map keeps them sorted.
 * HelpTopicHtml gives a title heading followed by the topic's body, or a fallback page that names
 * an unknown number. HelpBrowser shows that page and remembers which context it is showing.
 */
#include "ui/help_browser.h"

#include <map>

namespace qf {
namespace {

struct Topic {
  const char* title;
  const char* body;
};

// The table is a function-local static, built once on first use and shared by every caller.
const std::map<int, Topic>& Topics() {
  static const std::map<int, Topic> topics = {
      {4000,
       {"Quillfin",
        "<p>Work through the five steps from left to right.</p>"
        "<ol><li><b>Basic Information</b>: name the assessment and the fishery, list the gears "
        "and check the model parameters. Press <i>Update</i> to apply what you typed.</li>"
        "<li><b>Set up parameters</b>: give each parameter a value or a probability density.</li>"
        "<li><b>Controls</b>: the management controls and their ranges.</li>"
        "<li><b>Economics</b>: prices, costs, discounting and preferences.</li>"
        "<li><b>Analysis</b>: run the projections and look at the results.</li></ol>"
        "<p>The check list on the right shows which parts of the assessment are complete. "
        "<i>Data Sheet</i> opens the worksheets that tables are read from and results written "
        "to; they are saved beside the assessment file.</p>"}},
      {5000, {"Model parameters", "<p>Give every model parameter a value or a density.</p>"}},
      {5100, {"Density editor", "<p>Edit the means and covariances of a parameter density.</p>"}},
      {5200, {"Life history assistant", "<p>Steps through the life history parameters.</p>"}},
      {5300, {"Growth", "<p>The growth curve and its parameters.</p>"}},
      {5400, {"Life history", "<p>Lifetime, weights and lengths of the species.</p>"}},
      {5500, {"Mortality", "<p>Natural mortality by length.</p>"}},
      {5600, {"Recruitment", "<p>Recruitment of wild and hatchery fish.</p>"}},
      {5700, {"Maturity", "<p>The maturity ogive.</p>"}},
      {5800, {"Gear selectivity", "<p>Selectivity of each gear by length.</p>"}},
      {6000, {"Economics", "<p>Prices, costs, discount rate and fishers' preferences.</p>"}},
      {7000, {"Controls", "<p>Current, minimum, maximum and new values of each control.</p>"}},
      {8000, {"Analysis", "<p>Choose the varied controls, run the analysis, view results.</p>"}},
      {8200, {"Result charts", "<p>Charts of the analysis results.</p>"}},
  };
  return topics;
}

}  // namespace

const std::vector<int>& HelpContexts() {
  // The list is built once from Topics, so it always matches the table and follows its ascending
  // key order.
  static const std::vector<int> contexts = [] {
    std::vector<int> v;
    for (const auto& [context, topic] : Topics()) v.push_back(context);
    return v;
  }();
  return contexts;
}

QString HelpTopicHtml(int context) {
  const auto it = Topics().find(context);
  // An unknown context, such as 1234, still gets a page, one that names the number.
  if (it == Topics().end())
    return QStringLiteral("<h1>Help</h1><p>There is no help topic for context %1.</p>").arg(context);
  // The title and body fill %1 and %2 in a single arg call, so a '%' inside the title is not
  // substituted again.
  return QStringLiteral("<h1>%1</h1>%2")
      .arg(QString::fromUtf8(it->second.title), QString::fromUtf8(it->second.body));
}

HelpBrowser::HelpBrowser(QWidget* parent) : QTextBrowser(parent) {
  setWindowTitle(QStringLiteral("Quillfin Help"));
  resize(600, 500);
}

void HelpBrowser::ShowTopic(int context) {
  // The context is kept for Context().
  context_ = context;
  setHtml(HelpTopicHtml(context));
  // raise brings an already open window to the front.
  show();
  raise();
}

}  // namespace qf
