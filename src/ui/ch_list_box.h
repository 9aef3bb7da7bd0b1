#pragma once
// The operation list: a list box whose selection, set by the program or moved by
// a click, first clears the phase text of status panel 0. It has no handler of its
// own, so a click only moves the highlight and never changes the operation.

#include <QListWidget>
#include <functional>

namespace morvalen::ui {

class TChListBox : public QListWidget {
    Q_OBJECT
  public:
    explicit TChListBox(std::function<void()> clearstatus, QWidget* parent = nullptr);

    // Clears status panel 0, then selects the item.
    void selectitem(int index);

  private:
    std::function<void()> clearstatus_;
};

}  // namespace morvalen::ui
