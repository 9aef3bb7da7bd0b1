/*
 * Calls the status-clearing callback whenever the selection moves, whether by a click or by the
 * program.
 */
#include "ui/ch_list_box.h"

#include <utility>

namespace morvalen::ui {

TChListBox::TChListBox(std::function<void()> clearstatus, QWidget* parent)
    : QListWidget(parent), clearstatus_(std::move(clearstatus)) {
    connect(this, &QListWidget::currentRowChanged, this, [this](int) { clearstatus_(); });
}

void TChListBox::selectitem(int index) {
    // Also called here, because selecting the row that is already current emits no change.
    clearstatus_();
    setCurrentRow(index);
}

}  // namespace morvalen::ui
