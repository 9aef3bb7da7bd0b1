/*
 * Builds the listing options dialog over a listings::TListOptionsModel made from the program
 * state. Six check boxes and four radio buttons take their captions from consecutive message
 * numbers. Ticking a box writes straight into the model; a preset resets the model, and showchecks
 * copies its checks back onto the boxes. ok hands them to the program through the model.
 */
#include "ui/windows/listing_options_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "control/program_state.h"
#include "control/user_messages.h"
#include "support/messages.h"
#include "ui/windows/window_placement.h"

namespace morvalen::ui {

TForm5::TForm5(control::ProgramState& state, QWidget* parent)
    : QDialog(parent),
      model_(state),
      optionchkgrp_(new QGroupBox(this)),
      resetradiogrp_(new QGroupBox(this)),
      btnok_(new QPushButton(this)),
      btnclose_(new QPushButton(this)) {
    centrewhenshown(this);
    // The captions in the language of the program's messages.
    const auto text = [&state](support::Msg number, int offset = 0) {
        return QString::fromStdString(
            control::message(state, support::Msg(static_cast<int16_t>(number) + offset)));
    };
    setWindowTitle(text(support::Msg::listoptionstitle));
    optionchkgrp_->setTitle(text(support::Msg::listoptionsgroup));
    resetradiogrp_->setTitle(text(support::Msg::listpresetsgroup));
    btnok_->setText(text(support::Msg::buttonok));
    btnclose_->setText(text(support::Msg::close));

    auto* optionlayout = new QVBoxLayout(optionchkgrp_);
    for (size_t i = 0; i < options_.size(); ++i) {
        options_[i] =
            new QCheckBox(text(support::Msg::listoptionfirst, static_cast<int>(i)), optionchkgrp_);
        optionlayout->addWidget(options_[i]);
        // toggled also fires when showchecks changes a box, which writes the model's own value
        // back into it.
        connect(options_[i], &QCheckBox::toggled, this,
                [this, i](bool checked) { model_.setchecked(static_cast<int>(i), checked); });
    }
    auto* presetlayout = new QVBoxLayout(resetradiogrp_);
    for (size_t i = 0; i < presets_.size(); ++i) {
        presets_[i] = new QRadioButton(text(support::Msg::listpresetfirst, static_cast<int>(i)),
                                       resetradiogrp_);
        presetlayout->addWidget(presets_[i]);
        const auto preset = static_cast<listings::ListPreset>(i);
        // clicked, not toggled: only a user's click applies a preset, never a setChecked.
        connect(presets_[i], &QRadioButton::clicked, this,
                [this, preset] { resetradiogrpClick(preset); });
    }
    // The stretch keeps the presets at the top of their group.
    presetlayout->addStretch();

    auto* groups = new QHBoxLayout;
    groups->addWidget(optionchkgrp_);
    groups->addWidget(resetradiogrp_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnok_);
    buttons->addWidget(btnclose_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    connect(btnok_, &QPushButton::clicked, this, &TForm5::btnokClick);
    connect(btnclose_, &QPushButton::clicked, this, &QDialog::close);
    // The model starts on "default", applied.
    presets_[static_cast<size_t>(model_.preset())]->setChecked(true);
    showchecks();
}

void TForm5::resetradiogrpClick(listings::ListPreset preset) {
    model_.resetradiogrpClick(preset);
    // Each box whose state changes echoes it into the model through its toggled connection.
    showchecks();
}

void TForm5::showchecks() {
    for (size_t i = 0; i < options_.size(); ++i) {
        options_[i]->setChecked(model_.checked(static_cast<int>(i)));
    }
}

void TForm5::btnokClick() {
    // Only forwards; the window stays open.
    model_.btnokClick();
}

void showlistingoptionswindow(control::ProgramState& state, QWidget* parent) {
    auto* window = new TForm5(state, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
}

}  // namespace morvalen::ui
