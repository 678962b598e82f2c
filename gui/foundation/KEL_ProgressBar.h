#pragma once
// A progress bar without text. Outside a desktop session (KEL_IsGuiThemed 0)
// it draws with a Fusion style of its own, so it looks the same wherever the
// program runs; inside one it keeps the application's style. GUI thread only.

#include <QProgressBar>

class QStyle;

class KEL_ProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  explicit KEL_ProgressBar(QWidget* parent);
  ~KEL_ProgressBar() override;
  KEL_ProgressBar(const KEL_ProgressBar&) = delete;
  KEL_ProgressBar& operator=(const KEL_ProgressBar&) = delete;

  // The style the bar made for itself (owned by the bar), or none.
  QStyle* GetOwnStyle() const { return m_style; }

 private:
  QStyle* m_style = nullptr;
};
