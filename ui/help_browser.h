// Help: HTML topics keyed by the numeric help contexts, shown in a browser window. A context
// without a topic shows a page naming it.
#pragma once

#include <QTextBrowser>
#include <vector>

namespace qf {

inline constexpr int kHelpMainWindow = 4000;

// Every help context the windows use.
const std::vector<int>& HelpContexts();
QString HelpTopicHtml(int context);

class HelpBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit HelpBrowser(QWidget* parent = nullptr);
  void ShowTopic(int context);
  int Context() const { return context_; }

 private:
  int context_ = 0;
};

}  // namespace qf
