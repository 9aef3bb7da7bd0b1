#pragma once
// `TForm5`, "options de listing": which kinds of items the folder listing lets
// through, with four presets. The window opens on the "default" preset whatever the
// current options; "ok" hands the check boxes to the program and leaves it open.

#include <QDialog>
#include <array>

#include "listings/list_options.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace morvalen::ui {

class TForm5 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm5(control::ProgramState& state, QWidget* parent = nullptr);

    // The six items of `optionchkgrp` and the four of `resetradiogrp`.
    QCheckBox* option(int index) const { return options_.at(static_cast<size_t>(index)); }
    QRadioButton* preset(listings::ListPreset preset) const {
        return presets_.at(static_cast<size_t>(preset));
    }
    QPushButton* btnok() const { return btnok_; }
    QPushButton* btnclose() const { return btnclose_; }

  private:
    void resetradiogrpClick(listings::ListPreset preset);
    void btnokClick();
    void showchecks();

    listings::TListOptionsModel model_;
    QGroupBox* optionchkgrp_;
    QGroupBox* resetradiogrp_;
    std::array<QCheckBox*, listings::listoptioncount> options_{};
    std::array<QRadioButton*, listings::listpresetcaptions.size()> presets_{};
    QPushButton* btnok_;
    QPushButton* btnclose_;
};

// The menu's "Options liste dossier": a new options window, modal, released when
// closed.
void showlistingoptionswindow(control::ProgramState& state, QWidget* parent);

}  // namespace morvalen::ui
