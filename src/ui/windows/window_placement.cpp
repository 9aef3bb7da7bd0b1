/*
 * Centres a window's frame on its screen through an event filter owned by the window, once when
 * the window is first shown and again after the event loop has run.
 */
#include "ui/windows/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace morvalen::ui {
namespace {

class CentreOnFirstShow : public QObject {
  public:
    // Parented to the window, so it is deleted together with it.
    explicit CentreOnFirstShow(QWidget* window) : QObject(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !done_) {
            done_ = true;
            auto* window = static_cast<QWidget*>(watched);
            centreonscreen(window);  // at once, and again once the frame is known
            // The QPointer skips the deferred call if the window is destroyed before it runs.
            QTimer::singleShot(0, window, [window = QPointer<QWidget>(window)] {
                if (window) centreonscreen(window);
            });
        }
        // Never consumes the event, so the show itself goes ahead.
        return false;
    }

  private:
    bool done_ = false;
};

}  // namespace

void centrewhenshown(QWidget* window) {
    window->installEventFilter(new CentreOnFirstShow(window));
}

void centreonscreen(QWidget* window) {
    // Falls back to the primary screen; with no screen at all, the window stays where it is.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace morvalen::ui
