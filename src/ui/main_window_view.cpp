// The main window as the operations' view: their calls shown on its controls.

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "control/program_state.h"
#include "control/user_messages.h"
#include "listings/archive_listing.h"
#include "listings/folder_listing.h"
#include "listings/list_options.h"
#include "memory/memory_load.h"
#include "operations/main_control.h"
#include "operations/program_session.h"
#include "operations/start_preparation.h"
#include "operations/threaded_start.h"
#include "platform/files.h"
#include "support/messages.h"
#include "ui/archive_view_window.h"
#include "ui/ch_list_box.h"
#include "ui/main_window.h"
#include "ui/main_window_helpers.h"
#include "ui/main_window_widgets.h"
#include "ui/password_dialog.h"
#include "ui/windows/about_window.h"
#include "ui/windows/heap_graph_window.h"
#include "ui/windows/help_window.h"
#include "ui/windows/listing_options_window.h"
#include "ui/windows/test_window.h"
#include "ui/windows/window_placement.h"

namespace morvalen::ui {
namespace {

constexpr int kMinSummaryFont = 8;  // below it a long path is elided instead

// A colour given as 0x00BBGGRR.
QColor bgrcolour(uint32_t value) {
    // Bits 0–7 become red, 8–15 green and 16–23 blue; the top byte is ignored. For example,
    // 0x00102030 gives red 0x30, green 0x20, blue 0x10.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The summary fitted into a width: the middle of the source and destination paths
// gives way, the captions between them stay whole.
QString elidedsummary(const QString& text, const QFontMetrics& metrics, int room) {
    // Text that already fits is returned unchanged, so the marks are looked up only when something
    // must give way.
    if (metrics.horizontalAdvance(text) <= room) return text;
    const QString sourcemark = QStringLiteral(" -----source : ");
    const QString destinationmark = QStringLiteral(" -----destin. : ");
    const qsizetype s = text.indexOf(sourcemark);
    const qsizetype d = text.indexOf(destinationmark);
    // If either mark is missing, or the destination mark comes before the source mark, the whole
    // text is elided in the middle. A missing destination mark (-1) is always less than a found
    // source mark.
    if (s < 0 || d < s) return metrics.elidedText(text, Qt::ElideMiddle, room);
    // head runs through the end of the source mark, source lies between the two marks, and
    // destination is everything after the destination mark.
    const QString head = text.left(s + sourcemark.size());
    const QString source = text.mid(head.size(), d - head.size());
    const QString destination = text.mid(d + destinationmark.size());
    // left is the width the two paths share once the fixed captions are paid for. It may be
    // negative, which the clamps below turn into zero room.
    const int left = room - metrics.horizontalAdvance(head + destinationmark);
    // Each path gets half; what the shorter one leaves goes to the other.
    const int half = std::max(left / 2, 0);
    const int sourcewidth = metrics.horizontalAdvance(source);
    const int destinationwidth = metrics.horizontalAdvance(destination);
    // Example: left 300 gives half 150. With a source of 100 px and a destination of 400 px, the
    // source keeps 150 and fits whole, and the destination gets 300 - 100 = 200. When both are
    // wider than half, an odd left such as 301 gives 150 and 151.
    const int sourceroom = destinationwidth < half ? left - destinationwidth : half;
    const int destinationroom = sourcewidth < half ? left - sourcewidth : left - half;
    return head + metrics.elidedText(source, Qt::ElideMiddle, std::max(sourceroom, 0)) +
           destinationmark +
           metrics.elidedText(destination, Qt::ElideMiddle, std::max(destinationroom, 0));
}

}  // namespace

// The init-capture converts the text before the call is handed on, so the lambda holds its own
// QString copy.
void TForm1::settext(QLineEdit* edit, const std::string& text) {
    ongui([edit, text = qs(text)] { edit->setText(text); });
}

void TForm1::showstatus(control::StatusPart part, const std::string& text) {
    const int index = static_cast<int>(part);
    // Only parts 0 to 3 are shown; any other value is dropped silently, matching the four panels
    // that statuspaneltext reads.
    if (index < 0 || index > 3) return;
    const QString shown = qs(control::statustext(state_, text));
    ongui([this, index, shown] { ui_->statuspanels[index]->setText(shown); });
}

void TForm1::showtiming(const control::TimingTexts& texts) {
    // Each edit is paired with its optional text. Only the texts that hold a value overwrite their
    // edit; the others keep what they showed.
    const std::pair<QLineEdit*, const std::optional<std::string>*> fields[] = {
        {ui_->edtstarttime, &texts.begin},   {ui_->edtendtime, &texts.end},
        {ui_->edtduration, &texts.duration}, {ui_->edtdurationsec, &texts.durationseconds},
        {ui_->edtnbfiles, &texts.files},
    };
    for (const auto& [edit, text] : fields) {
        if (*text) settext(edit, **text);
    }
}

// Positions beyond a bar's range are held at its ends. On threads the overall bar
// also says how long the rest should take, from the pace so far.
void TForm1::showprogress(const control::Progress& progress) {
    // progress is captured by value, so the lambda does not depend on the caller's object still
    // existing.
    ongui([this, progress] {
        if (progress.overall) {
            const int value =
                std::clamp(*progress.overall, ui_->pboverall->minimum(), ui_->pboverall->maximum());
            // The pace clock restarts at 0, when the value goes backwards, or on first use. This
            // way the remaining-time estimate in progresstext measures only the current run.
            if (value == 0 || value < lastoverall_ || !progressclock_.isValid()) {
                progressclock_.start();
            }
            lastoverall_ = value;
            ui_->pboverall->setValue(value);
            ui_->pboverall->setFormat(progresstext(value));
        }
        // A negative file count gives a maximum of 0.
        if (progress.filecount) ui_->pbfile->setMaximum(std::max(*progress.filecount, 0));
        if (progress.file) {
            ui_->pbfile->setValue(
                std::clamp(*progress.file, ui_->pbfile->minimum(), ui_->pbfile->maximum()));
        }
        // nextfile steps the file bar by one and stops at its maximum.
        if (progress.nextfile)
            ui_->pbfile->setValue(std::min(ui_->pbfile->value() + 1, ui_->pbfile->maximum()));
        if (progress.folder) ui_->edtcurrentrep->setText(qs(*progress.folder));
    });
}

// "42 %", and once the pace is known on threads "42 % - 1 min 05 s remaining".
QString TForm1::progresstext(int percent) const {
    QString text = QStringLiteral("%1 %").arg(percent);
    const qint64 elapsed = progressclock_.isValid() ? progressclock_.elapsed() : 0;
    // The estimate is shown only in thread mode, strictly between 0 and 100 percent, and after at
    // least one second, so a first noisy sample is skipped.
    if (state_.run.executionmode != control::ExecutionMode::thread || percent <= 0 ||
        percent >= 100 || elapsed < 1000) {
        return text;
    }
    // The remaining milliseconds are elapsed × (100 - percent) / percent, rounded up to whole
    // seconds. Example: 25 % after 20000 ms gives 60000 ms, then (60000 + 999) / 1000 = 60 s,
    // shown as "1 min 00 s".
    const qint64 seconds = (elapsed * (100 - percent) / percent + 999) / 1000;
    const QString left = seconds >= 60 ? QStringLiteral("%1 min %2 s")
                                             .arg(seconds / 60)
                                             .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                                       : QStringLiteral("%1 s").arg(seconds);
    return text + QStringLiteral(" - ") + left + QLatin1Char(' ') +
           qs(control::message(state_, support::Msg::captionremaining));
}

void TForm1::showmessage(const std::string& text, control::MessageKind kind) {
    ongui([this, kind, text = qs(text)] {
        // While signalled_ is set, the message goes to stderr and no dialog opens.
        if (signalled_) {
            std::fprintf(stderr, "morvalen: %s\n", text.toLocal8Bit().constData());
            return;
        }
        dialogs_->message(this, kind, text);
    });
}

engine::Password TForm1::askpassword(const std::string& entry, bool wrong) {
    // The returned Password comes from the GUI-side lambda. Under signalled_ an empty Password is
    // returned and no dialog is shown.
    return onguiwait([this, entry = qs(entry), wrong] {
        return signalled_
                   ? engine::Password()
                   : askentrypassword(this, entry, wrong, state_.settings.messagelanguage.get());
    });
}

engine::Password TForm1::asknewpassword() {
    return onguiwait([this] {
        return signalled_ ? engine::Password()
                          : asknewarchivepassword(this, state_.settings.messagelanguage.get());
    });
}

bool TForm1::ask(control::Question question, const std::string& caption, const std::string& text) {
    return onguiwait(
        [this, caption = qs(caption), text = qs(text), buttons = control::buttonsof(question)] {
            // The && short-circuit answers false under signalled_ without asking the user.
            return !signalled_ && dialogs_->confirm(this, caption, text, buttons);
        });
}

control::ClosingAnswer TForm1::confirmclosing(const std::string& caption, const std::string& text) {
    return onguiwait([this, caption = qs(caption), text = qs(text)] {
        return dialogs_->confirmclosing(this, caption, text);
    });
}

void TForm1::showclosingmessage(const std::string& text) {
    ongui([this, text = qs(text)] { dialogs_->closingmessage(this, text); });
}

void TForm1::operationended() {
    ongui([this] {
        // Any closing message is dismissed first; notifyifaway then decides whether a notice is
        // due.
        dialogs_->dismissclosing();
        notifyifaway();
    });
}

// A long operation that ended while the user looked elsewhere: a desktop notice
// where there is a tray, else the window asks for attention.
void TForm1::notifyifaway() {
    // A notice needs a started operation clock (started in allowexit), at least noticeafter_
    // elapsed, an inactive window and no signalled_.
    if (!operationclock_.isValid() || operationclock_.elapsed() < noticeafter_ ||
        isActiveWindow() || signalled_) {
        return;
    }
    const QString text = qs(control::message(state_, support::Msg::captionoperationended));
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // The tray icon is created on the first notice, parented to the window, and reused
        // afterwards.
        if (tray_ == nullptr) {
            tray_ = new QSystemTrayIcon(windowIcon(), this);
            tray_->setObjectName(QStringLiteral("tray"));
        }
        tray_->show();
        tray_->showMessage(windowTitle(), text);
    } else {
        QApplication::alert(this);
    }
    // notified is emitted on both the tray path and the alert path.
    emit notified(text);
}

void TForm1::showarchive(const std::string& text) {
    settext(ui_->edtarchivename, text);
}

void TForm1::showsummary(const std::string& text, std::optional<control::SummaryStyle> style) {
    ongui([this, text = qs(text), style] {
        // Text and style are kept so applysummary can fit them again later. Without a style the
        // text is shown as-is in the current font.
        summarytext_ = text;
        summarystyle_ = style;
        if (style) {
            setcolour(ui_->edtmadeselections, QPalette::Base, bgrcolour(style->colour));
            applysummary();
            return;
        }
        ui_->edtmadeselections->setText(text);
        ui_->edtmadeselections->setCursorPosition(0);
    });
}

// The size the rule gives, made smaller while the text does not fit, down to a
// readable minimum; below it the middle of the paths gives way instead, the whole
// text staying in the tooltip.
void TForm1::applysummary() {
    if (!summarystyle_) return;
    const QString& text = summarytext_;
    QFont font = ui_->edtmadeselections->font();
    // The usable width is the contents width less an 8 px margin.
    const int room = ui_->edtmadeselections->contentsRect().width() - 8;
    // Example: a style size of 12 whose text overflows at 12 and 11 but fits at 10 stops at 10. A
    // style size under 8 starts at 8, and the loop never goes below it.
    int size = std::max(summarystyle_->fontsize, kMinSummaryFont);
    font.setPointSize(size);
    while (size > kMinSummaryFont && QFontMetrics(font).horizontalAdvance(text) > room) {
        font.setPointSize(--size);
    }
    ui_->edtmadeselections->setFont(font);
    const QString shown = elidedsummary(text, QFontMetrics(font), room);
    ui_->edtmadeselections->setText(shown);
    // The tooltip carries the full text only when elision changed it; otherwise it is cleared.
    ui_->edtmadeselections->setToolTip(shown == text ? QString() : text);
    ui_->edtmadeselections->setCursorPosition(0);
}

void TForm1::setwarning(const std::string& text) {
    ongui([this, text = qs(text)] {
        ui_->lblwarning->setText(text);
        // A non-empty warning gets a red background; an empty one returns to the window colour.
        setcolour(ui_->lblwarning, QPalette::Window,
                  text.isEmpty() ? palette().color(QPalette::Window) : QColor(255, 128, 128));
    });
}

void TForm1::allowstarts(bool mainprocess, bool threads) {
    ongui([this, mainprocess, threads] {
        ui_->btnstart->setEnabled(mainprocess);
        ui_->btnthstart->setEnabled(threads);
        // After the start buttons change, updateextractaction runs inside the same lambda.
        updateextractaction();
    });
}

// "&ZIP" and "&zip" would share Alt+Z: the threaded button takes its second letter.
void TForm1::setstartcaptions(const std::string& mainprocess, const std::string& threads) {
    ongui([this, mainprocess = qs(mainprocess), threads = qs(threads)] {
        ui_->btnstart->setText(mainprocess);
        QString caption = threads;
        // Example: "&ZIP" with "&zip" becomes "z&ip", giving Alt+I. The size check guarantees a
        // second letter exists to carry the ampersand.
        if (caption.startsWith(QLatin1Char('&')) && caption.size() > 2 &&
            mainprocess.startsWith(QLatin1Char('&')) &&
            caption.at(1).toLower() == mainprocess.at(1).toLower()) {
            caption = caption.mid(1, 1) + QLatin1Char('&') + caption.mid(2);
        }
        ui_->btnthstart->setText(caption);
    });
}

void TForm1::allowthreadstart(bool allowed) {
    ongui([this, allowed] {
        ui_->btnthstart->setEnabled(allowed);
        updateextractaction();
    });
}

// Both starts forbid leaving first: the operation's clock starts there.
void TForm1::allowexit(bool allowed) {
    ongui([this, allowed] {
        // Disabling exit marks the start of an operation; notifyifaway measures its length from
        // here.
        if (!allowed) operationclock_.start();
        ui_->btnexit->setEnabled(allowed);
    });
}

void TForm1::allowfolderchoice(bool allowed) {
    ongui([this, allowed] { proenabletreev(allowed); });
}

void TForm1::showoptions(control::OptionsLayout layout) {
    const bool unzip = layout == control::OptionsLayout::unzip;
    if (unzip) {
        // setstartcaptions is called outside the lambda below and hands on its own call.
        setstartcaptions("&UNZIP", "&unzip");
    } else {
        setstartcaptions("&ZIP", "&zip");
    }
    ongui([this, unzip] {
        unziplayout_ = unzip;
        ui_->mnulistarchive->setEnabled(unzip);
        ui_->ckbrecursiv->setEnabled(!unzip);
        passwordoption_->setEnabled(!unzip);
        ckbflatoption(unzip);
        updateextractaction();
    });
}

void TForm1::showoperation(control::OperationItem item) {
    // The item's enum value is used directly as the list row.
    ongui([this, item] { ui_->lboperation->selectitem(static_cast<int>(item)); });
}

void TForm1::showdestinationtree(bool shown) {
    if (shown) {
        createdestinationtree();
    } else {
        removedestinationtree();
    }
}

void TForm1::processmessages() {
    // Pending events are processed only on the window's own thread; from any other thread this
    // does nothing.
    if (QThread::currentThread() == thread()) QCoreApplication::processEvents();
}

// An error raised by the call comes back to the thread that asked for it.
void TForm1::runonmainthread(const std::function<void()>& call) {
    // On the window's thread the call runs directly, and any exception propagates on its own.
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    std::exception_ptr error;
    // BlockingQueuedConnection holds the calling thread until the lambda has run, which is why
    // call and error can be captured by reference.
    QMetaObject::invokeMethod(
        this,
        [this, &call, &error] {
            // threadcalls_ counts calls in progress. Only when the last one finishes, with
            // closeafterthreadcalls_ set, is closewhenfree queued, so it runs after the blocked
            // caller has been released.
            ++threadcalls_;
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
            if (--threadcalls_ == 0 && closeafterthreadcalls_) {
                closeafterthreadcalls_ = false;
                QMetaObject::invokeMethod(
                    this, [this] { closewhenfree(); }, Qt::QueuedConnection);
            }
        },
        Qt::BlockingQueuedConnection);
    // An exception caught on the window's thread is rethrown here, on the thread that asked.
    if (error) std::rethrow_exception(error);
}

// The calls other threads queued are among the pending events.
void TForm1::processmainthreadcalls() {
    processmessages();
}

// The event loop's own wait: a call posted by another thread, a wake or the timer
// ends it, so the window does not look again every millisecond.
void TForm1::waitformainthreadcall(int milliseconds) {
    // Zero returns at once. A negative value starts no timer, so the wait lasts until some event
    // arrives. Other threads use the base OperationView wait.
    if (milliseconds == 0) return;
    if (QThread::currentThread() != thread()) {
        control::OperationView::waitformainthreadcall(milliseconds);
        return;
    }
    // The local timer's timeout is an event that ends the wait below; the timer is destroyed when
    // the function returns.
    QTimer timeout;
    if (milliseconds > 0) {
        timeout.setSingleShot(true);
        timeout.start(milliseconds);
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TForm1::wakemainthread() {
    // wakeUp ends a WaitForMoreEvents wait on the window's thread. If that thread has no
    // dispatcher, nothing happens.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        dispatcher->wakeUp();
    }
}

QString TForm1::statuspaneltext(int index) const {
    // An index outside 0 to 3 gives an empty string.
    return index >= 0 && index < 4 ? ui_->statuspanels[index]->text() : QString();
}

}  // namespace morvalen::ui
