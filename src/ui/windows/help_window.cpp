#include "ui/windows/help_window.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTextCursor>
#include <algorithm>

#include "ui/windows/window_placement.h"

// The guide lives in this static library: registered by name, or the linker drops it.
static void inithelpresources() {
    Q_INIT_RESOURCE(help);
}

namespace morvalen::ui {
namespace {

// Margins of the design's 744 x 240 client area: the text view follows every edge,
// the close button keeps its distance to the bottom right corner.
constexpr int memoleft = 34, memotop = 26, memoright = 40, memobottom = 72;
constexpr int buttonright = 48, buttonbottom = 13, buttonwidth = 80, buttonheight = 35;

// The guide's lines, from the same file that is installed as the help text.
QStringList guidelines() {
    inithelpresources();
    QFile file(QStringLiteral(":/help/help.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    lines.prepend(QString());  // the empty line under the title
    return lines;
}

}  // namespace

TfrmHelp::TfrmHelp(QWidget* parent)
    : QDialog(parent),
      rmemohelp_(new QPlainTextEdit(this)),
      bitbtn1_(new QPushButton("Close", this)) {
    centrewhenshown(this);
    setWindowTitle("Help for Morvalen");
    resize(744, 240);
    rmemohelp_->setReadOnly(true);
    rmemohelp_->setLineWrapMode(QPlainTextEdit::NoWrap);
    rmemohelp_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rmemohelp_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    bitbtn1_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(bitbtn1_, &QPushButton::clicked, this, &QDialog::close);
}

void TfrmHelp::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width(), h = height();
    rmemohelp_->setGeometry(memoleft, memotop, std::max(0, w - memoleft - memoright),
                            std::max(0, h - memotop - memobottom));
    bitbtn1_->setGeometry(w - buttonright - buttonwidth, h - buttonbottom - buttonheight,
                          buttonwidth, buttonheight);
}

void TfrmHelp::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    formshow();
}

void TfrmHelp::formshow() {
    rmemohelp_->clear();
    rmemohelp_->appendPlainText(QString("MORVALEN ") + productversion);
    for (const QString& line : guidelines()) rmemohelp_->appendPlainText(line);
    const qsizetype at = rmemohelp_->toPlainText().indexOf(productversion);
    QTextCursor cursor = rmemohelp_->textCursor();
    cursor.setPosition(static_cast<int>(std::max<qsizetype>(at, 0)));
    rmemohelp_->setTextCursor(cursor);
    rmemohelp_->ensureCursorVisible();
}

void showhelpwindow(QWidget* parent) {
    auto* window = new TfrmHelp(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
}

}  // namespace morvalen::ui
