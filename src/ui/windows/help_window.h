#pragma once
// `TfrmHelp`: the user guide in a scrollable read-only text view.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace morvalen::ui {

inline constexpr const char* productname = "Morvalen";
inline constexpr const char* productversion = "1.7.5";

class TfrmHelp : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmHelp(QWidget* parent = nullptr);

    QPlainTextEdit* rmemohelp() const { return rmemohelp_; }
    QPushButton* closebutton() const { return bitbtn1_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void formshow();

    QPlainTextEdit* rmemohelp_;
    QPushButton* bitbtn1_;
};

// The menu's "Help": a new help window, modal, released when closed.
void showhelpwindow(QWidget* parent);

}  // namespace morvalen::ui
