/*
 * Animates the product lines rising up an about dialog, drawn onto an offscreen canvas that
 * paintEvent only copies to the screen. resizeEvent keeps canvas_ the window's size. showEvent
 * resets text and scroll through initform and starts the 10 ms timer. Each timertic erases the
 * band the eight rows left and redraws them one pixel higher. Once they pass the top, the canvas
 * is greyed and the scroll restarts below the bottom.
 */
#include "ui/windows/about_window.h"

#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

#include "support/messages.h"
#include "ui/windows/help_window.h"
#include "ui/windows/window_placement.h"

// The pattern lives in this static library: its resources must be registered by
// name or the linker drops them.
static void initaboutresources() {
    Q_INIT_RESOURCE(about);
}

namespace morvalen::ui {
namespace {

const QColor grey(128, 128, 128);
const QColor yellow(255, 255, 0);
// Without the pattern: rows of colour value 33345500 read as 0x00BBGGRR, over a
// band hatched in dark grey.
const QColor rowcolour(33345500 & 0xFF, (33345500 >> 8) & 0xFF, (33345500 >> 16) & 0xFF);
const QColor hatchlines(64, 64, 64);
// Row 7's bottom is at h + 199 - counter, so the wrap comes after all rows have left the top; for
// a 319-pixel canvas, at counter 523.
constexpr double wrapmargin = 160 + 43.75;

}  // namespace

TAboutForm::TAboutForm(std::string language, QWidget* parent, QString patternresource)
    : QDialog(parent),
      language_(std::move(language)),
      patternresource_(std::move(patternresource)),
      btnfermer_(new QPushButton("fermer", this)) {
    centrewhenshown(this);
    initaboutresources();
    setWindowTitle("about Morvalen");
    resize(937, 319);
    timer1_.setInterval(10);
    connect(&timer1_, &QTimer::timeout, this, &TAboutForm::timertic);
    connect(btnfermer_, &QPushButton::clicked, this, &TAboutForm::btnfermerClick);
}

void TAboutForm::initform() {
    // At 30 the band's top, h + 30 - 30, lies just below the canvas, so the rows appear only after
    // a few ticks.
    scrollcounter_ = 30;
    // No band has been drawn yet, so the first tick has nothing to erase.
    bandpainted_ = false;
    QImage pattern(patternresource_);
    if (pattern.isNull()) {
        backpattern_.reset();
    } else {
        backpattern_ = std::move(pattern);
    }
    // Only the first two rows get text; the other six draw as empty bars.
    for (QString& line : aboutlines_) line.clear();
    aboutlines_[0] = QString(productname) + " ; version : " + productversion +
                     " ; revision : " + productrevision;
    aboutlines_[1] = "Encoding Bit: oui";
    computerects();
}

void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    initform();
    btnfermer_->setText(QString::fromStdString(support::message(language_, support::Msg::close)));
    setWindowTitle(QString::fromStdString(support::message(language_, support::Msg::about)) +
                   " Kelvaro");
    timer1_.start();
}

void TAboutForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The close button keeps its distance to the bottom right corner.
    btnfermer_->setGeometry(width() - 112, height() - 47, 68, 26);
    // A window-coloured canvas of the new size takes the old picture at its top-left, so growing
    // pads it and shrinking crops it.
    QImage grown(size(), QImage::Format_RGB32);
    grown.fill(palette().color(QPalette::Window));
    if (!canvas_.isNull()) QPainter(&grown).drawImage(0, 0, canvas_);
    canvas_ = std::move(grown);
}

void TAboutForm::hideEvent(QHideEvent* event) {
    timer1_.stop();
    QDialog::hideEvent(event);
}

void TAboutForm::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), canvas_, event->rect());
}

void TAboutForm::computerects() {
    // Each row is 25 pixels high and starts 20 below the previous one, so neighbours overlap by 5;
    // the band reaches 5 pixels above row 0 and 5 below row 7.
    const int w = canvas_.width(), h = canvas_.height(), c = scrollcounter_;
    for (int k = 0; k < 8; ++k) {
        rows_[static_cast<size_t>(k)] =
            QRect(QPoint(2, h + 35 + 20 * k - c), QPoint(w - 1, h + 60 + 20 * k - c - 1));
    }
    textband_ = QRect(QPoint(0, h + 30 - c), QPoint(w - 1, h + 205 - c - 1));
}

void TAboutForm::timertic() {
    ++scrollcounter_;
    QPainter painter(&canvas_);
    if (scrollcounter_ >= canvas_.height() + wrapmargin) {
        scrollcounter_ = 0;
        bandpainted_ = false;
        // The whole canvas is greyed at once; counting from 0 again, the rows restart below the
        // bottom edge.
        painter.fillRect(canvas_.rect(), grey);
        update();
        return;
    }
    // textband_ still holds the previous step's rectangle here, so this erases what the last tick
    // drew before the rows move.
    if (bandpainted_) {
        if (backpattern_) {
            painter.fillRect(textband_, QBrush(*backpattern_));
        } else {
            // Opaque hatching: the lines alone would leave the old text showing.
            painter.fillRect(textband_, palette().color(QPalette::Window));
            painter.fillRect(textband_, QBrush(hatchlines, Qt::DiagCrossPattern));
        }
    }

    painter.setFont(QFont("lucida"));
    // With the pattern, yellow rows with window-text lettering; without it, rowcolour rows with
    // yellow lettering.
    const QBrush rowbrush(backpattern_ ? yellow : rowcolour);
    painter.setPen(backpattern_ ? palette().color(QPalette::WindowText) : yellow);
    const QRect previousband = textband_;
    computerects();
    // Drawn from the bottom row up, so each row covers the 5-pixel overlap with the one below.
    for (int k = 7; k >= 0; --k) {
        const QRect& row = rows_[static_cast<size_t>(k)];
        painter.fillRect(row, rowbrush);
        painter.drawText(row.adjusted(10, 10, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                         aboutlines_[static_cast<size_t>(k)]);
    }
    bandpainted_ = true;
    // Old and new band together, one pixel taller than either, since the band moved up by one.
    update(previousband.united(textband_));
}

void TAboutForm::btnfermerClick() {
    timer1_.stop();
    backpattern_.reset();
    close();
}

void showaboutwindow(const std::string& language, QWidget* parent) {
    auto* window = new TAboutForm(language, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
}

}  // namespace morvalen::ui
